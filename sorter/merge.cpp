// The sorter's output phase: the run files of passes 1..RunCount() and the last pass's
// KeyArray, merged in KeyOrder into the output file as text records or as KeyEntries.
#include <memory>
#include <string>
#include <vector>

#include "text/text_reader.h"
#include "engine/key_entry.h"
#include "sorter/merge_heads.h"
#include "sorter/run_files.h"
#include "sorter/sort_phases.h"

namespace qdx {

namespace {

constexpr std::string_view Place = "MergeAndWrite";
constexpr std::string_view DeletePlace = "DeleteRunFiles";
constexpr size_t FirstReadSize = 1024;
constexpr size_t LargestReadSize = 64 * 1024;
constexpr size_t EntryLookahead = 8;

// One source of the merge: a run file, or the last pass's KeyArray in memory.
struct MergeSource {
  std::unique_ptr<RunFileReader> Run;  // run file sources only
  size_t Position = 0;                 // memory source: the head's reference
};

// Copies records out of the input file by their locations. A record is written whole,
// from its location up to its line end, a Ctrl-Z or the end of the file, however long
// its line, then ended as the input's lines are: CR LF for a DOS file, LF for a Unix one.
class RecordCopier {
 public:
  RecordCopier(File& input, LineEndRule rule) : input_(input), rule_(rule), lineEnd_(WrittenLineEnd(rule)) {
    mapped_ = input.Map(mappedSize_);
    // No record lies past the data's end, so the records are measured within it.
    if (mapped_ != nullptr) mappedSize_ = DataLength(reinterpret_cast<const char*>(mapped_), mappedSize_);
  }

  // The records come in key order from all over the input: each head's record is asked
  // for ahead of its turn, so that it is in the cache when it is chosen.
  void Prefetch(const uint8_t* entry) const {
    uint64_t location = static_cast<uint32_t>(EntryLocation(entry));
    if (mapped_ != nullptr && location < mappedSize_) __builtin_prefetch(mapped_ + location);
  }

  ErrorCode Copy(int32_t location, ChunkedWriter& output) {
    ErrorCode code = mapped_ != nullptr ? CopyMapped(static_cast<uint64_t>(location), output)
                                        : CopyRead(static_cast<uint64_t>(location), output);
    if (code != 0) return code;
    return output.Append(lineEnd_.data(), lineEnd_.size());
  }

 private:
  ErrorCode CopyMapped(uint64_t location, ChunkedWriter& output) {
    if (location >= mappedSize_) return 0;
    size_t available = static_cast<size_t>(mappedSize_ - location);
    const char* text = reinterpret_cast<const char*>(mapped_ + location);
    bool ended = false;
    return output.Append(text, RecordTextLength(text, available, rule_, ended));
  }

  ErrorCode CopyRead(uint64_t location, ChunkedWriter& output) {
    size_t chunk = FirstReadSize;
    if (buffer_.size() < LargestReadSize) buffer_.resize(LargestReadSize);
    while (true) {
      size_t moved = 0;
      ErrorCode code = input_.ReadAt(location, buffer_.data(), chunk, moved);
      if (code != 0 || moved == 0) return code;
      const size_t data = DataLength(buffer_.data(), moved);
      bool ended = false;
      size_t length = RecordTextLength(buffer_.data(), data, rule_, ended);
      ended = ended || data < moved;
      code = output.Append(buffer_.data(), length);
      if (code != 0 || ended || moved < chunk) return code;
      location += moved;
      chunk = LargestReadSize;
    }
  }

  File& input_;
  LineEndRule rule_;
  std::string_view lineEnd_;
  const uint8_t* mapped_ = nullptr;
  uint64_t mappedSize_ = 0;
  std::vector<char> buffer_;
};

// A file the merge reopens could not be opened: the advice when no file handle was free,
// else "I/O error " with the code and `what`; then the end of the program.
[[noreturn]] void FailToReopen(Console& console, ErrorCode code, const std::string& what) {
  if (ClassifyError(code) == ErrorClass::NoFileHandle) {
    console.WriteLine(TooManyFilesAdvice);
  } else {
    console.WriteLine("I/O error " + std::to_string(code) + " attempting to reopen " + what);
  }
  EndProgram(1);
}

std::unique_ptr<File> ReopenInput(Platform& platform, const RunSettings& settings) {
  std::unique_ptr<File> input;
  ErrorCode code = platform.fileSystem.OpenRead(settings.InputFileName.Typed, input);
  if (code != 0) FailToReopen(platform.console, code, "the input file.");
  return input;
}

// The merge's sources in pass order, and the heads of those not exhausted.
struct MergeSet {
  std::vector<MergeSource> sources;
  std::vector<MergeHead> heads;
};

// The next entry of `source` not yet taken, or null once it is exhausted. A run file's
// entry is valid until the source's next call.
const uint8_t* NextEntry(Console& console, const SortState& state, MergeSource& source) {
  if (source.Run) {
    const uint8_t* entry = nullptr;
    RunFileFault fault = source.Run->Next(entry);
    if (fault.ShortFile) RuntimeError(console, RuntimeErrorNumber::ReadBeyondEnd, Place);
    if (fault.Failed()) RuntimeError(console, fault.SystemError, Place);
    return entry;
  }
  size_t keys = state.KeyArray.size();
  if (source.Position >= keys) return nullptr;
  // The last pass's entries are taken in key order from all over the KeyMemory.
  if (source.Position + EntryLookahead < keys) {
    __builtin_prefetch(state.KeyMemory + state.KeyArray[source.Position + EntryLookahead].Entry);
  }
  return state.KeyMemory + state.KeyArray[source.Position++].Entry;
}

// The entry that `source` will give after its current head, when it is at hand without
// reading; null otherwise.
const uint8_t* FollowingEntry(const SortState& state, const MergeSource& source) {
  if (source.Run) return source.Run->Following();
  size_t keys = state.KeyArray.size();
  return source.Position < keys ? state.KeyMemory + state.KeyArray[source.Position].Entry : nullptr;
}

// Called while the "Records written" line is open.
[[noreturn]] void FailToReopenRun(Console& console, ErrorCode code, size_t pass) {
  console.EndLine();
  FailToReopen(console, code, "the temporary file for pass " + std::to_string(pass) + ".");
}

// The sources in pass order: the run files, then the memory source. Called while the
// "Records written" line is open.
MergeSet OpenSources(Platform& platform, const SortState& state) {
  Console& console = platform.console;
  size_t runCount = state.Runs.size();
  MergeSet set;
  set.sources.resize(runCount + 1);
  for (size_t k = 0; k < set.sources.size(); ++k) {
    MergeSource& source = set.sources[k];
    if (k < runCount) {
      source.Run = std::make_unique<RunFileReader>(state.Runs[k]);
      ErrorCode code = source.Run->Open(platform.fileSystem);
      if (code != 0) FailToReopenRun(console, code, k + 1);
    }
    const uint8_t* entry = NextEntry(console, state, source);
    if (entry == nullptr) continue;
    MergeHead head;
    head.Source = static_cast<uint32_t>(k);
    head.Set(entry);
    set.heads.push_back(head);
  }
  return set;
}

void DeleteRunFiles(Platform& platform, const SortState& state, std::vector<MergeSource>& sources) {
  for (size_t k = 0; k < sources.size(); ++k) {
    if (!sources[k].Run) continue;
    ErrorCode code = sources[k].Run->Close();
    if (code == 0) code = platform.fileSystem.Delete(state.Runs[k].RunFileName.Typed);
    if (code != 0) RuntimeError(platform.console, code, DeletePlace);
  }
}

// Writes the heads in KeyOrder until every source is exhausted: text records copied
// by `copier`, or the KeyEntries themselves when there is none.
void WriteMerged(Console& console, const SortState& state, MergeSet& set, RecordCopier* copier,
                 File& outputFile) {
  ChunkedWriter output(outputFile);
  std::vector<MergeHead>& heads = set.heads;
  // A source's record is asked for when the entry after its head becomes known, so
  // that it has the time of about two rounds over all sources to arrive.
  if (copier) {
    for (const MergeHead& head : heads) {
      copier->Prefetch(head.Entry);
      const uint8_t* following = FollowingEntry(state, set.sources[head.Source]);
      if (following != nullptr) copier->Prefetch(following);
    }
  }
  int32_t recordsWritten = 0;
  while (!heads.empty()) {
    size_t chosen = SelectHead(heads);
    MergeHead& head = heads[chosen];
    ErrorCode code = copier ? copier->Copy(EntryLocation(head.Entry), output)
                            : output.Append(head.Entry, EntrySize(head.Entry));
    if (code != 0) RuntimeError(console, code, Place);
    ++recordsWritten;
    console.SetCounter(recordsWritten);
    const uint8_t* next = NextEntry(console, state, set.sources[head.Source]);
    if (next == nullptr) {
      heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(chosen));
      continue;
    }
    head.Set(next);
    if (copier) {
      const uint8_t* following = FollowingEntry(state, set.sources[head.Source]);
      copier->Prefetch(following != nullptr ? following : next);
    }
  }
  ErrorCode code = output.Flush();
  if (code != 0) RuntimeError(console, code, Place);
}

}  // namespace

void MergeAndWrite(Platform& platform, RunSettings& settings, SortState& state) {
  Console& console = platform.console;
  std::unique_ptr<File> input = ReopenInput(platform, settings);
  console.EndLine();
  console.Write("Records written into the output file: ");
  console.StartCounter();
  MergeSet set = OpenSources(platform, state);
  {
    std::unique_ptr<RecordCopier> copier;
    if (!settings.KeysOutput) copier = std::make_unique<RecordCopier>(*input, state.InputLineEnds);
    WriteMerged(console, state, set, copier.get(), *settings.OutputFile);
  }

  platform.heap.Release(state.KeyMemory);
  state.KeyMemory = nullptr;
  state.KeyArray.clear();
  state.KeyMemoryUsed = 0;
  ErrorCode code = settings.OutputFile->Close();
  if (code != 0) RuntimeError(console, code, Place);
  code = input->Close();
  if (code != 0) RuntimeError(console, code, Place);
  console.EndLine();
  DeleteRunFiles(platform, state, set.sources);
}

}  // namespace qdx
