// Temporary run files: one per pass but the last, named TempDirectory + "QDXSPILL." +
// pass number, holding that pass's KeyEntries in KeyOrder back to back, with no header,
// count or end marker. A run's end is found by its RunFileSize, not by the file's end.
// This is their builder; run_file_reader.h reads them back.
#pragma once

#include "platform/platform.h"
#include "sorter/passes/sort_state.h"
#include "sorter/run_settings.h"

namespace qdx {

// Which file `file`, just created, is; a failed query is a run-time error.
FileStatus RunFileIdentity(Console& console, File& file);

// Writes the sorted KeyArray of pass Totals.PassNumber to its run file and records the file's
// name and size in state.Runs. Every failure is reported on the console and ends the
// program with exit code 1; a partial file is left on the disk.
void WriteRunFile(Platform& platform, const RunSettings& settings, SortState& state);

}  // namespace qdx
