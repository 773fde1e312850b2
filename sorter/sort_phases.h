// The sorter's working phases after the front end.
#pragma once

#include "engine/collating_engine.h"
#include "phases/control_file.h"
#include "sorter/run_settings.h"
#include "sorter/passes/sort_state.h"

namespace qdx {

// Reads the input in passes, sorts each pass and spills every pass but the last to a
// run file. Returns with the last pass sorted in memory, or ends the program.
void ProcessInput(Platform& platform, RunSettings& settings, const ControlSettings& control,
                  const CollatingEngine& engine, SortState& state);

// Merges the runs and the last pass into the output file, closes it, releases the key
// memory and deletes the run files. Returns only on success.
void MergeAndWrite(Platform& platform, RunSettings& settings, SortState& state);

}  // namespace qdx
