// The last merge on several threads: the key range cut into parts at entries taken from
// the runs' samples, each part merged by a thread of its own into a buffer, and the
// buffers written in part order by the calling thread. KeyOrder ties no two entries,
// so the parts hold exactly what the single merge writes, in its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "sorter/merge_records.h"
#include "sorter/merge_sources.h"
#include "sorter/run_settings.h"
#include "sorter/sort_state.h"

namespace qdx {

// What is merged: the runs (the last merge's files, opened and checked) and the last
// pass in memory, with what the output is made of.
struct PartedMergeInput {
  const SortState& State;
  const std::vector<RunFileInfo>& Runs;
  // The runs' sources in the order of Runs; only their files are used (by ReadAt), so
  // the sources are left as opened, for a merge of them from the start.
  std::vector<MergeSource>& Sources;
  // Copies the text records, which must be held in memory; null for /KEYS output.
  const RecordCopier* Copier;
};

// The cut of the merge into parts. Part p holds the entries e with
// Splitters[p - 1] <= e < Splitters[p] in KeyOrder, the first part every entry before
// Splitters[0] and the last every entry from its last one on.
struct MergeParts {
  std::vector<const uint8_t*> Splitters;
  uint64_t ExpectedBytes = 0;  // the output of a part, about
  size_t Count() const { return Splitters.size() + 1; }
};

// The parts for `threads` threads (at most a few of them merge): at least a few parts
// a thread, each of about 64 KB of output so that the window of parts in flight stays
// within a few MiB, and each large enough (RunSettings::PartEntriesPerSource) that what
// a part costs in each run, a read and the entries skipped at its start, stays small
// beside its merge. One part when the merge is too small to share
// (RunSettings::SmallestSharedMerge) or when a run has no samples. The splitters point
// into the runs' samples and the KeyMemory.
MergeParts CutIntoParts(const PartedMergeInput& input, const RunSettings& settings,
                        unsigned threads);

// Writes the merge of `input` in `parts` to `output` with `threads` threads, setting the
// console's open counter to the records written. True once everything is written;
// false after the first failure of any kind (a failed or short read, a cut entry, a
// failed write, memory refused): the threads are stopped and the output holds some
// of the records. A signal ends the program as the single merge's checks do.
bool WriteMergedParts(Platform& platform, const PartedMergeInput& input, const MergeParts& parts,
                      unsigned threads, File& output);

}  // namespace qdx
