// A pass spilled: its sorted KeyArray written to the pass's run file.
#pragma once

#include "platform/platform.h"
#include "sorter/passes/sort_state.h"
#include "sorter/run_settings.h"

namespace qdx {

// Writes the sorted KeyArray of pass Totals.PassNumber to its run file and records the file's
// name and size in state.Runs. Every failure is reported on the console and ends the
// program with exit code 1; a partial file is left on the disk.
void WriteRunFile(Platform& platform, const RunSettings& settings, SortState& state);

}  // namespace qdx
