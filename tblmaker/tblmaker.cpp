#include "tblmaker/tblmaker.h"

namespace qdx {

// Placeholder until the driver lands.
void RunTblmaker(Platform&) {}

}  // namespace qdx
