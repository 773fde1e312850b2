// The sorter's output phase: the run files of passes 1..RunCount and the last pass's
// KeyArray, merged in KeyOrder into the output file as text records or as KeyEntries.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text_reader.h"
#include "sorter/key_sort.h"
#include "sorter/run_files.h"
#include "sorter/sort_phases.h"

namespace qdx {

namespace {

constexpr std::string_view Place = "MergeAndWrite";
constexpr std::string_view DeletePlace = "DeleteRunFiles";
constexpr size_t FirstReadSize = 1024;
constexpr size_t LargestReadSize = 64 * 1024;

// One source of the merge: a run file, or the last pass's KeyArray in memory. Its head
// is the next KeyEntry not yet written, null once the source is exhausted.
struct MergeSource {
  const uint8_t* head = nullptr;
  PackedKey headKey;
  std::unique_ptr<RunFileReader> run;  // run file sources only
  size_t position = 0;                 // memory source: the head's reference

  void SetHead(const uint8_t* entry) {
    head = entry;
    if (entry != nullptr) headKey = PackKey(entry + KeyEntryKeyOffset, EntryKeyLength(entry));
  }
};

// Copies records out of the input file by their locations. A record is written whole,
// from its location up to its carriage return, a Ctrl-Z or the end of the file,
// however long its line, then ended with CR LF.
class RecordCopier {
 public:
  explicit RecordCopier(File& input) : input_(input) { mapped_ = input.Map(mappedSize_); }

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
    return output.Append("\r\n", 2);
  }

 private:
  // The length of the record text at the start of `bytes`.
  static size_t TextLength(const uint8_t* bytes, size_t count, bool& ended) {
    const void* carriageReturn = std::memchr(bytes, CarriageReturn, count);
    size_t length = carriageReturn ? static_cast<const uint8_t*>(carriageReturn) - bytes : count;
    const void* ctrlZ = std::memchr(bytes, CtrlZ, length);
    if (ctrlZ) length = static_cast<const uint8_t*>(ctrlZ) - bytes;
    ended = length < count;
    return length;
  }

  ErrorCode CopyMapped(uint64_t location, ChunkedWriter& output) {
    if (location >= mappedSize_) return 0;
    size_t available = static_cast<size_t>(mappedSize_ - location);
    bool ended = false;
    return output.Append(mapped_ + location, TextLength(mapped_ + location, available, ended));
  }

  ErrorCode CopyRead(uint64_t location, ChunkedWriter& output) {
    size_t chunk = FirstReadSize;
    if (buffer_.size() < LargestReadSize) buffer_.resize(LargestReadSize);
    while (true) {
      size_t moved = 0;
      ErrorCode code = input_.ReadAt(location, buffer_.data(), chunk, moved);
      if (code != 0 || moved == 0) return code;
      bool ended = false;
      size_t length = TextLength(buffer_.data(), moved, ended);
      code = output.Append(buffer_.data(), length);
      if (code != 0 || ended || moved < chunk) return code;
      location += moved;
      chunk = LargestReadSize;
    }
  }

  File& input_;
  const uint8_t* mapped_ = nullptr;
  uint64_t mappedSize_ = 0;
  std::vector<uint8_t> buffer_;
};

std::unique_ptr<File> ReopenInput(Platform& platform, const RunSettings& settings) {
  std::unique_ptr<File> input;
  ErrorCode code = platform.fileSystem.OpenRead(settings.InputFileName.typed, input);
  if (code == 0) return input;
  if (ClassifyError(code) == ErrorClass::NoFileHandle) {
    platform.console.WriteLine(TooManyFilesAdvice);
  } else {
    platform.console.WriteLine("I/O error " + std::to_string(code) +
                               " attempting to reopen the input file.");
  }
  EndProgram(1);
}

// The sources in pass order: the run files, then the memory source. Called while the
// "Records written" line is open.
std::vector<MergeSource> OpenSources(Platform& platform, const SortState& state) {
  Console& console = platform.console;
  size_t runCount = std::min<size_t>(static_cast<size_t>(std::max<int16_t>(state.RunCount, 0)),
                                     state.Runs.size());
  std::vector<MergeSource> sources(runCount + 1);
  for (size_t k = 0; k < runCount; ++k) {
    MergeSource& source = sources[k];
    source.run = std::make_unique<RunFileReader>(state.Runs[k]);
    ErrorCode code = source.run->Open(platform.fileSystem);
    if (code != 0) {
      console.EndLine();
      if (ClassifyError(code) == ErrorClass::NoFileHandle) {
        console.WriteLine(TooManyFilesAdvice);
      } else {
        console.WriteLine("I/O error " + std::to_string(code) +
                          " attempting to reopen the temporary file for pass " +
                          std::to_string(k + 1) + ".");
      }
      EndProgram(1);
    }
    const uint8_t* head = nullptr;
    code = source.run->Next(head);
    if (code != 0) RuntimeError(console, code, Place);
    source.SetHead(head);
  }
  MergeSource& memory = sources[runCount];
  size_t keys = std::min<size_t>(state.KeysInPass, state.KeyArray.size());
  if (keys > 0) memory.SetHead(state.KeyMemory + state.KeyArray[0].Entry);
  return sources;
}

void Advance(Console& console, const SortState& state, MergeSource& source) {
  if (source.run) {
    const uint8_t* head = nullptr;
    ErrorCode code = source.run->Next(head);
    if (code != 0) RuntimeError(console, code, Place);
    source.SetHead(head);
    return;
  }
  size_t keys = std::min<size_t>(state.KeysInPass, state.KeyArray.size());
  if (++source.position < keys) {
    source.SetHead(state.KeyMemory + state.KeyArray[source.position].Entry);
  } else {
    source.SetHead(nullptr);
  }
}

bool HeadBefore(const MergeSource& first, const MergeSource& second) {
  return CompareKeys(first.headKey, first.head + KeyEntryKeyOffset, second.headKey,
                     second.head + KeyEntryKeyOffset) < 0;
}

// The source with the smallest head key; among equal keys the lowest-numbered one,
// which holds the records that lie earlier in the input. Null when all are exhausted.
MergeSource* SelectSource(std::vector<MergeSource>& sources) {
  MergeSource* chosen = nullptr;
  for (MergeSource& source : sources) {
    if (source.head == nullptr) continue;
    if (chosen == nullptr || HeadBefore(source, *chosen)) chosen = &source;
  }
  return chosen;
}

void DeleteRunFiles(Platform& platform, const SortState& state, std::vector<MergeSource>& sources) {
  for (size_t k = 0; k < sources.size(); ++k) {
    if (!sources[k].run) continue;
    ErrorCode code = sources[k].run->Close();
    if (code == 0) code = platform.fileSystem.Delete(state.Runs[k].RunFileName.typed);
    if (code != 0) RuntimeError(platform.console, code, DeletePlace);
  }
}

// Writes the heads in KeyOrder until every source is exhausted: text records copied
// by `copier`, or the KeyEntries themselves when there is none.
void WriteMerged(Console& console, const SortState& state, std::vector<MergeSource>& sources,
                 RecordCopier* copier, File& outputFile) {
  ChunkedWriter output(outputFile);
  if (copier) {
    for (const MergeSource& source : sources) {
      if (source.head != nullptr) copier->Prefetch(source.head);
    }
  }
  int32_t recordsWritten = 0;
  while (MergeSource* source = SelectSource(sources)) {
    ErrorCode code = copier ? copier->Copy(EntryLocation(source->head), output)
                            : output.Append(source->head, EntrySize(source->head));
    if (code != 0) RuntimeError(console, code, Place);
    ++recordsWritten;
    console.SetCounter(recordsWritten);
    Advance(console, state, *source);
    if (copier && source->head != nullptr) copier->Prefetch(source->head);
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
  std::vector<MergeSource> sources = OpenSources(platform, state);
  {
    std::unique_ptr<RecordCopier> copier;
    if (!settings.KeysOutput) copier = std::make_unique<RecordCopier>(*input);
    WriteMerged(console, state, sources, copier.get(), *settings.OutputFile);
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
  DeleteRunFiles(platform, state, sources);
}

}  // namespace qdx
