#include "sorter/sort_phases.h"

namespace qdx {

// Placeholders until the pass loop and the merge land.
void ProcessInput(Platform&, RunSettings&, const ControlSettings&, const CollatingEngine&, SortState&) {}
void MergeAndWrite(Platform&, RunSettings&, SortState&) {}

}  // namespace qdx
