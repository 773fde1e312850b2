#include "engine/collating_engine.h"

namespace qdx {

// Placeholder until the internal form file lands.
bool CollatingEngine::SaveInternalForm(const std::string&, int16_t& error) {
  error = SaveNotLoaded;
  return false;
}

bool CollatingEngine::LoadInternalForm(const std::string&, int16_t& error) {
  error = LoadNotInternalForm;
  return false;
}

}  // namespace qdx
