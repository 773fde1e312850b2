// The merge written on this thread, record by record, as one loop for each order and
// for each of unique and not. Only the ascending loop without Unique, the default
// run's, is made where the merge is (merge.cpp); the other three are made in a file of
// their own (merge_orders.cpp), so that they change nothing in how the default one is
// compiled: with four loops beside it, the compiler no longer copies the records in
// place in the default one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/key_entry.h"
#include "platform/platform.h"
#include "sorter/chunked_writer.h"
#include "sorter/merge/merge_records.h"
#include "sorter/merge/merge_sources.h"
#include "sorter/merge/repeated_keys.h"
#include "sorter/passes/sort_state.h"
#include "sorter/run_cleanup.h"

namespace qdx {

// Writes the entries of `sources` in the order `Direction` (state.Direction) on this
// thread until every source is exhausted, under Unique only the first of each run of
// equal keys: text records copied by `copier`, or the KeyEntries themselves when there
// is none. A failed write or read ends the program at `place`.
template <KeyDirection Direction, bool Unique>
void WriteMergedHereIn(Platform& platform, const SortState& state, std::vector<MergeSource>& sources,
                       RecordCopier* copier, File& outputFile, std::string_view place) {
  Console& console = platform.console;
  ChunkedWriter output(outputFile);
  // A source's record is asked for when the entry after its head becomes known, so
  // that it has the time of about a round of the tournament to arrive.
  if (copier) {
    for (const MergeSource& source : sources) {
      const uint8_t* following = FollowingEntry(state, source);
      if (following != nullptr) copier->Prefetch(following);
    }
  }
  int64_t recordsWritten = 0;
  RepeatedKeys repeated;
  auto emit = [&](const uint8_t* entry) {
    StopIfInterrupted(platform);
    if constexpr (Unique) {
      if (repeated.Repeats(entry)) return;
    }
    ErrorCode code = copier ? copier->CopyEntry(entry, output)
                            : output.Append(entry, EntrySize(entry));
    if (code != 0) RuntimeError(console, code, place);
    ++recordsWritten;
    console.SetCounter(recordsWritten);
  };
  auto advanced = [&](const MergeSource& source, const uint8_t* head) {
    if (!copier) return;
    const uint8_t* following = FollowingEntry(state, source);
    copier->Prefetch(following != nullptr ? following : head);
  };
  MergeEntriesIn<Direction>(console, state, sources, place, emit, advanced);
  ErrorCode code = output.Flush();
  if (code != 0) RuntimeError(console, code, place);
}

extern template void WriteMergedHereIn<KeyDirection::Ascending, true>(Platform&, const SortState&,
                                                                    std::vector<MergeSource>&, RecordCopier*,
                                                                    File&, std::string_view);
extern template void WriteMergedHereIn<KeyDirection::Descending, false>(Platform&, const SortState&,
                                                                      std::vector<MergeSource>&, RecordCopier*,
                                                                      File&, std::string_view);
extern template void WriteMergedHereIn<KeyDirection::Descending, true>(Platform&, const SortState&,
                                                                     std::vector<MergeSource>&, RecordCopier*,
                                                                     File&, std::string_view);

}  // namespace qdx
