// Merging in levels: when fewer run files may be open at once than there are runs, groups
// of runs are merged into intermediate run files (TempDirectory + "QDXMERGE." + number,
// the run file format) until the last merge can hold them all. Each intermediate file
// takes as many bytes as the files it merges, which are deleted as soon as it is
// complete; the intermediate files are deleted with the run files after the last merge.
#pragma once

#include <cstddef>
#include <vector>

#include "sorter/run_settings.h"
#include "sorter/passes/sort_state.h"

namespace qdx {

// Fewer handles than this cannot merge even one level: two runs in, one file out.
constexpr size_t SmallestLevelHandles = 3;

// The intermediate run file `number` in `tempDirectory` (which ends with "/").
UserFileName MergedFileNameFor(const UserFileName& tempDirectory, int32_t number);

// Merges groups of `runs` into intermediate run files, each with its console line,
// until at most `handles` remain, and leaves those in `runs`. `handles` (at least
// SmallestLevelHandles) is how many run files could be open at once besides the input
// and output files. Every failure ends the program: creating or writing an intermediate
// file as a run file's, a failed reopen with its message, a failed read or delete
// through the run-time error report.
void MergeInLevels(Platform& platform, const RunSettings& settings, std::vector<RunFileInfo>& runs,
                   size_t handles);

}  // namespace qdx
