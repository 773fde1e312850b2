#include "estimator/precalc.h"

namespace qdx {

// Placeholder until the driver lands.
void RunPrecalc(Platform&) {}

}  // namespace qdx
