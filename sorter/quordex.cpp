#include "sorter/quordex.h"

namespace qdx {

// Placeholder until the driver lands.
void RunQuordex(Platform&) {}

}  // namespace qdx
