// The sources of a merge and the merge loop: run files read back entry by entry and,
// in the last merge, the last pass's KeyArray in memory, taken in KeyOrder through a
// LoserTree. Both the merge into the output and the merges into intermediate run files
// (merge_levels.h) run on this.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sorter/merge/merge_heads.h"
#include "sorter/runs/run_file_reader.h"
#include "sorter/passes/sort_state.h"

namespace qdx {

// One source of a merge: a run file, or the last pass's KeyArray in memory.
struct MergeSource {
  std::unique_ptr<RunFileReader> Run;  // run file sources only
  size_t Position = 0;                 // memory source: the head's reference
};

// Run files opened in order until one fails to open: those opened, and the failure.
struct OpenedRuns {
  std::vector<MergeSource> Sources;
  ErrorCode Code = 0;  // the failed open's error number, else 0
};

// Opens `runs` for reading, each with a buffer that keeps the readers of all of them
// within a bounded memory, and stops at the first that fails.
OpenedRuns OpenRuns(FileSystem& fileSystem, const std::vector<RunFileInfo>& runs);

// Closes the run files among `sources`; the first failure's error number, else 0.
ErrorCode CloseSources(std::vector<MergeSource>& sources);

// The next entry of `source` not yet taken, or null once it is exhausted; `state` is
// read for the memory source only. A run file's entry is valid until the source's next
// call. A failed or short read ends the program through the run-time error report
// naming `place`.
const uint8_t* NextEntry(Console& console, const SortState& state, MergeSource& source,
                         std::string_view place);

// NextEntry without the report: a run's failed or short read is returned.
RunFileFault TakeNextEntry(const SortState& state, MergeSource& source, const uint8_t*& entry);
// A run's fault as NextEntry reports it, naming `place`.
[[noreturn]] void ReportRunFault(Console& console, const RunFileFault& fault, std::string_view place);

// The entry that `source` will give after its current head, when it is at hand without
// reading; null otherwise.
const uint8_t* FollowingEntry(const SortState& state, const MergeSource& source);

// The tournament over the first entries of `sources`.
LoserTree StartTournament(Console& console, const SortState& state,
                          std::vector<MergeSource>& sources, std::string_view place);

// Hands every entry of `sources` to `emit(entry)` in KeyOrder (the entry valid during
// the call), then returns. `advanced(source, head)` is called after a source has moved
// to its next head, before the next entry is chosen.
template <typename Emit, typename Advanced>
void MergeEntries(Console& console, const SortState& state, std::vector<MergeSource>& sources,
                  std::string_view place, Emit&& emit, Advanced&& advanced) {
  LoserTree tree = StartTournament(console, state, sources, place);
  while (!tree.Done()) {
    MergeHead& head = tree.Winner();
    emit(head.Entry);
    MergeSource& source = sources[head.Source];
    const uint8_t* next = NextEntry(console, state, source, place);
    head.Set(next != nullptr ? next : ExhaustedEntry());
    if (next != nullptr) advanced(source, next);
    tree.Replay();
  }
}

// The merge from `tree` (over the heads of `sources`) on, until every source is
// exhausted or a run fails: the entries before the fault are handed to `emit`, and the
// fault (a failed or short read, a cut entry) is returned where the merge would report
// it.
template <typename Emit>
RunFileFault ContinueMergeUntilFault(const SortState& state, std::vector<MergeSource>& sources,
                                     LoserTree& tree, Emit&& emit) {
  while (!tree.Done()) {
    MergeHead& head = tree.Winner();
    emit(head.Entry);
    const uint8_t* next = nullptr;
    RunFileFault fault = TakeNextEntry(state, sources[head.Source], next);
    if (fault.Failed()) return fault;
    head.Set(next != nullptr ? next : ExhaustedEntry());
    tree.Replay();
  }
  return {};
}

// As MergeEntries, without `advanced`, until a run fails (ContinueMergeUntilFault).
template <typename Emit>
RunFileFault MergeEntriesUntilFault(const SortState& state, std::vector<MergeSource>& sources,
                                    Emit&& emit) {
  std::vector<MergeHead> heads(sources.size());
  for (size_t k = 0; k < sources.size(); ++k) {
    const uint8_t* entry = nullptr;
    RunFileFault fault = TakeNextEntry(state, sources[k], entry);
    if (fault.Failed()) return fault;
    heads[k].Source = static_cast<uint32_t>(k);
    heads[k].Set(entry != nullptr ? entry : ExhaustedEntry());
  }
  LoserTree tree(std::move(heads));
  return ContinueMergeUntilFault(state, sources, tree, emit);
}

}  // namespace qdx
