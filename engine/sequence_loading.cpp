#include "engine/sequence_loading.h"

namespace qdx {

// Placeholder until sequence loading lands.
void LoadCollatingSequence(Platform&, const ControlSettings&, CollatingEngine&) { EndProgram(1); }

}  // namespace qdx
