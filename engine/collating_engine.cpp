#include "engine/collating_engine.h"

#include <utility>

namespace qdx {

CollatingEngine::CollatingEngine(FileSystem& fileSystem, Clock& clock, Heap& heap)
    : fileSystem_(fileSystem), clock_(clock), heap_(heap) {}

CollatingEngine::CollatingEngine(Platform& platform)
    : CollatingEngine(platform.fileSystem, platform.clock, platform.heap) {}

void CollatingEngine::BecomeLoaded(const CollatingTable& table, uint8_t* nodeBlock,
                                   ElementExtensions extensions) {
  table_ = table;
  nodeBlock_ = nodeBlock;
  loaded_ = true;
  extensions_ = std::move(extensions);
  IndexElementExtensions(extensions_);
  // The pair shortcuts know two levels and no expansions: an extended table is keyed by
  // its elements, found by the pairs that tell them.
  if (table_.Extended()) {
    shortcuts_ = ElementShortcuts();
    if (nodeBlock_ != nullptr) PrepareExtendedShortcuts(nodeBlock_, shortcuts_);
  } else {
    PrepareElementShortcuts(table_, nodeBlock_, shortcuts_);
  }
  for (size_t c = 0; c < 256; ++c) listedAlone_[c] = table_.PrimaryByChar[c] != 0;
}

}  // namespace qdx
