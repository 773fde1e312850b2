#include "sorter/merge/merge_sources.h"

#include <algorithm>

namespace qdx {

namespace {

constexpr size_t EntryLookahead = 8;
// The readers of one merge share about this much buffer, each between the bounds below:
// a merge of thousands of runs stays within memory, one of a few reads in large blocks.
constexpr size_t ReadersMemory = 64 * 1024 * 1024;
constexpr size_t SmallestReaderBuffer = 4 * 1024;
constexpr size_t LargestReaderBuffer = 64 * 1024;

}  // namespace

OpenedRuns OpenRuns(FileSystem& fileSystem, const std::vector<RunFileInfo>& runs) {
  size_t capacity = std::clamp(ReadersMemory / std::max<size_t>(runs.size(), 1),
                               SmallestReaderBuffer, LargestReaderBuffer);
  OpenedRuns opened;
  opened.Sources.reserve(runs.size() + 1);
  for (const RunFileInfo& run : runs) {
    MergeSource source;
    source.Run = std::make_unique<RunFileReader>(run, capacity);
    opened.Code = source.Run->Open(fileSystem);
    if (opened.Code != 0) break;
    opened.Sources.push_back(std::move(source));
  }
  return opened;
}

ErrorCode CloseSources(std::vector<MergeSource>& sources) {
  ErrorCode first = 0;
  for (MergeSource& source : sources) {
    if (!source.Run) continue;
    ErrorCode code = source.Run->Close();
    if (first == 0) first = code;
  }
  return first;
}

RunFileFault TakeNextEntry(const SortState& state, MergeSource& source, const uint8_t*& entry) {
  entry = nullptr;
  if (source.Run) return source.Run->Next(entry);
  size_t keys = state.KeyArray.size();
  if (source.Position >= keys) return {};
  // The last pass's entries are taken in key order from all over the KeyMemory.
  if (source.Position + EntryLookahead < keys) {
    __builtin_prefetch(state.Places()(state.KeyArray[source.Position + EntryLookahead].Entry));
  }
  entry = state.Places()(state.KeyArray[source.Position++].Entry);
  return {};
}

void ReportRunFault(Console& console, const RunFileFault& fault, std::string_view place) {
  if (fault.ShortFile) RuntimeError(console, RuntimeErrorNumber::ReadBeyondEnd, place);
  RuntimeError(console, fault.SystemError, place);
}

const uint8_t* FollowingEntry(const SortState& state, const MergeSource& source) {
  if (source.Run) return source.Run->Following();
  size_t keys = state.KeyArray.size();
  return source.Position < keys ? state.Places()(state.KeyArray[source.Position].Entry) : nullptr;
}

}  // namespace qdx
