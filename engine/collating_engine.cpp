#include "engine/collating_engine.h"

namespace qdx {

CollatingEngine::CollatingEngine(Platform& platform) : platform_(platform) {}

}  // namespace qdx
