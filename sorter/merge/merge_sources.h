// The sources of a merge and the merge loop: run files read back entry by entry and,
// in the last merge, the last pass's KeyArray in memory, taken in the run's order
// (SortState::Direction) through a LoserTree. The merge into the output, the merges
// into intermediate run files (merge_levels.h) and the parts of a shared merge
// (merge_parts.h) all run on this loop.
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
// call. A run's failed or short read is returned.
RunFileFault TakeNextEntry(const SortState& state, MergeSource& source, const uint8_t*& entry);
// A run's fault as the merge reports it, naming `place`: the program ends through the
// run-time error report.
[[noreturn]] void ReportRunFault(Console& console, const RunFileFault& fault, std::string_view place);

// The entry that `source` will give after its current head, when it is at hand without
// reading; null otherwise.
const uint8_t* FollowingEntry(const SortState& state, const MergeSource& source);

// The one merge loop. Its sources are numbered 0..count-1 and read through
// `next(k, entry) -> RunFileFault`, which gives source k's next entry in order (valid
// until k's next call) or null once it is exhausted: a run file read in order, a run's
// key range read by position, the last pass's KeyArray from a position to an end.

// The first entry of each of the `count` sources, as the heads of a tournament in the
// order `direction`; the first fault met is returned, with `heads` then incomplete.
template <typename Next>
RunFileFault TakeFirstHeads(size_t count, Next&& next, std::vector<MergeHead>& heads, KeyDirection direction) {
  heads.resize(count);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* entry = nullptr;
    RunFileFault fault = next(k, entry);
    if (fault.Failed()) return fault;
    heads[k].Source = static_cast<uint32_t>(k);
    heads[k].Set(entry != nullptr ? entry : ExhaustedEntry(direction));
  }
  return {};
}

// The merge from `tree` (of the order `Direction`) on, until every source is exhausted
// or one fails: each entry is handed to `emit(entry, source)` in that order (the entry
// valid during the call), and `advanced(source, head)` is called after a source has
// moved to its next head, before the next entry is chosen. A fault is returned after
// the entries before it. Made in its caller, as the tournament's replay is in it: the
// loop is the merge's hot path.
template <KeyDirection Direction, typename Next, typename Emit, typename Advanced>
[[gnu::always_inline]] inline RunFileFault MergeFromIn(LoserTree& tree, Next&& next, Emit&& emit,
                                                       Advanced&& advanced) {
  while (!tree.Done()) {
    MergeHead& head = tree.Winner();
    emit(head.Entry, head.Source);
    const uint8_t* entry = nullptr;
    RunFileFault fault = next(head.Source, entry);
    if (fault.Failed()) return fault;
    head.Set(entry != nullptr ? entry : tree.Exhausted());
    if (entry != nullptr) advanced(head.Source, entry);
    tree.ReplayIn<Direction>();
  }
  return {};
}
// The same in the tree's order, however it is.
template <typename Next, typename Emit, typename Advanced>
RunFileFault MergeFrom(LoserTree& tree, Next&& next, Emit&& emit, Advanced&& advanced) {
  if (tree.Order() == KeyDirection::Ascending) {
    return MergeFromIn<KeyDirection::Ascending>(tree, next, emit, advanced);
  }
  return MergeFromIn<KeyDirection::Descending>(tree, next, emit, advanced);
}

// The whole merge of the `count` sources in the order `Direction` (TakeFirstHeads, then
// MergeFrom).
template <KeyDirection Direction, typename Next, typename Emit, typename Advanced>
RunFileFault MergeIn(size_t count, Next&& next, Emit&& emit, Advanced&& advanced) {
  std::vector<MergeHead> heads;
  RunFileFault fault = TakeFirstHeads(count, next, heads, Direction);
  if (fault.Failed()) return fault;
  LoserTree tree(std::move(heads), Direction);
  return MergeFromIn<Direction>(tree, next, emit, advanced);
}
// The same in the order `direction`.
template <typename Next, typename Emit, typename Advanced>
RunFileFault Merge(size_t count, KeyDirection direction, Next&& next, Emit&& emit, Advanced&& advanced) {
  if (direction == KeyDirection::Ascending) return MergeIn<KeyDirection::Ascending>(count, next, emit, advanced);
  return MergeIn<KeyDirection::Descending>(count, next, emit, advanced);
}

// The reads of `sources` for the loop above: `state` is read for the memory source only.
inline auto ReadsOf(const SortState& state, std::vector<MergeSource>& sources) {
  return [&state, &sources](size_t k, const uint8_t*& entry) {
    return TakeNextEntry(state, sources[k], entry);
  };
}

// Hands every entry of `sources` to `emit(entry)` in the order `Direction`, which is
// state.Direction (the entry valid during the call), then returns. `advanced(source,
// head)` is called after a source has moved to its next head, before the next entry is
// chosen. A failed or short read ends the program through the run-time error report
// naming `place`. The order is a parameter of the loop, so that each loop is made for
// one order and its calls are made in place.
template <KeyDirection Direction, typename Emit, typename Advanced>
void MergeEntriesIn(Console& console, const SortState& state, std::vector<MergeSource>& sources,
                    std::string_view place, Emit&& emit, Advanced&& advanced) {
  RunFileFault fault = MergeIn<Direction>(
      sources.size(), ReadsOf(state, sources), [&](const uint8_t* entry, uint32_t) { emit(entry); },
      [&](uint32_t k, const uint8_t* head) { advanced(sources[k], head); });
  if (fault.Failed()) ReportRunFault(console, fault, place);
}
// The same in state.Direction, however it is.
template <typename Emit, typename Advanced>
void MergeEntries(Console& console, const SortState& state, std::vector<MergeSource>& sources,
                  std::string_view place, Emit&& emit, Advanced&& advanced) {
  if (state.Direction == KeyDirection::Ascending) {
    return MergeEntriesIn<KeyDirection::Ascending>(console, state, sources, place, emit, advanced);
  }
  MergeEntriesIn<KeyDirection::Descending>(console, state, sources, place, emit, advanced);
}

// The merge from `tree` (over the heads of `sources`) on, until every source is
// exhausted or a run fails: the entries before the fault are handed to `emit`, and the
// fault (a failed or short read, a cut entry) is returned where the merge would report
// it.
template <typename Emit>
RunFileFault ContinueMergeUntilFault(const SortState& state, std::vector<MergeSource>& sources,
                                     LoserTree& tree, Emit&& emit) {
  return MergeFrom(
      tree, ReadsOf(state, sources), [&](const uint8_t* entry, uint32_t) { emit(entry); },
      [](uint32_t, const uint8_t*) {});
}

// As MergeEntries, without `advanced`, until a run fails (ContinueMergeUntilFault).
template <typename Emit>
RunFileFault MergeEntriesUntilFault(const SortState& state, std::vector<MergeSource>& sources,
                                    Emit&& emit) {
  return Merge(
      sources.size(), state.Direction, ReadsOf(state, sources), [&](const uint8_t* entry, uint32_t) { emit(entry); },
      [](uint32_t, const uint8_t*) {});
}

}  // namespace qdx
