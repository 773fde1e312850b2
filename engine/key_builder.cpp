#include "engine/collating_engine.h"

namespace qdx {

// Placeholder until the key builder lands.
bool CollatingEngine::BuildInternalKey(std::string_view, InternalKey&, int16_t& result) const {
  result = KeyBuildNotLoaded;
  return false;
}

bool CollatingEngine::FindLongestElement(std::string_view, size_t& position, ElementView&) const {
  ++position;
  return false;
}

}  // namespace qdx
