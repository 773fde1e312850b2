// The sorter's passes: the input read in passes, each sorted, all but the last spilled.
#pragma once

#include "engine/collating_engine.h"
#include "phases/control_file.h"
#include "sorter/passes/sort_state.h"
#include "sorter/run_settings.h"

namespace qdx {

// Reads the input in passes, sorts each pass and spills every pass but the last to a
// run file. Returns with the last pass sorted in memory, or ends the program.
void ProcessInput(Platform& platform, RunSettings& settings, const ControlSettings& control,
                  const CollatingEngine& engine, SortState& state);

}  // namespace qdx
