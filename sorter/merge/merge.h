// The sorter's merge: the runs and the last pass into the output file.
#pragma once

#include "sorter/passes/sort_state.h"
#include "sorter/run_settings.h"

namespace qdx {

// Merges the runs and the last pass into the output file, closes it, releases the key
// memory and deletes the run files. Returns only on success.
void MergeAndWrite(Platform& platform, RunSettings& settings, SortState& state);

}  // namespace qdx
