// The sorter's output phase: the run files of passes 1..RunCount() and the last pass's
// KeyArray, merged in KeyOrder into the output file as text records or as KeyEntries.
#include <memory>
#include <string>
#include <vector>

#include "text/text_reader.h"
#include "engine/key_entry.h"
#include "phases/worker_threads.h"
#include "sorter/copy_pipeline.h"
#include "sorter/merge_levels.h"
#include "phases/input_image.h"
#include "sorter/merge_input.h"
#include "sorter/merge_sources.h"
#include "sorter/output_file.h"
#include "sorter/run_cleanup.h"
#include "sorter/run_files.h"
#include "sorter/sort_phases.h"

namespace qdx {

namespace {

constexpr std::string_view Place = "MergeAndWrite";
constexpr std::string_view DeletePlace = "DeleteRunFiles";
constexpr size_t FirstReadSize = 1024;
constexpr size_t LargestReadSize = 64 * 1024;

// Copies records out of the input file by their locations. A record is written whole,
// from its location up to its line end, a Ctrl-Z or the end of the file, however long
// its line, then ended as the input's lines are: CR LF for a DOS file, LF for a Unix one.
class RecordCopier {
 public:
  // `image` is the input as it was read whole before the passes, or holds nothing:
  // then records are read from `input` one by one.
  RecordCopier(File& input, const InputImage& image, LineEndRule rule)
      : input_(input), rule_(rule), lineEnd_(WrittenLineEnd(rule)),
        held_(reinterpret_cast<const uint8_t*>(image.Text().data())),
        // No record lies past the data's end, so the records are measured within it.
        heldSize_(DataLength(image.Text().data(), image.Text().size())) {
    if (!image.Loaded()) held_ = nullptr;
  }

  // The records come in key order from all over the input: each head's record is asked
  // for ahead of its turn, so that it is in the cache when it is chosen.
  void Prefetch(const uint8_t* entry) const {
    PrefetchLocation(static_cast<uint32_t>(EntryLocation(entry)));
  }
  void PrefetchLocation(uint64_t location) const {
    if (held_ != nullptr && location < heldSize_) __builtin_prefetch(held_ + location);
  }
  // Copies from the input in memory touch nothing but the copier and the output.
  bool Held() const { return held_ != nullptr; }

  ErrorCode Copy(int32_t location, ChunkedWriter& output) {
    ErrorCode code = held_ != nullptr ? CopyHeld(static_cast<uint64_t>(location), output)
                                        : CopyRead(static_cast<uint64_t>(location), output);
    if (code != 0) return code;
    return output.Append(lineEnd_.data(), lineEnd_.size());
  }

 private:
  ErrorCode CopyHeld(uint64_t location, ChunkedWriter& output) {
    if (location >= heldSize_) return 0;
    size_t available = static_cast<size_t>(heldSize_ - location);
    const char* text = reinterpret_cast<const char*>(held_ + location);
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
  const uint8_t* held_ = nullptr;
  uint64_t heldSize_ = 0;
  std::vector<char> buffer_;
};

// Called while the "Records written" line is open.
[[noreturn]] void FailToReopenRun(Console& console, ErrorCode code, size_t pass) {
  console.EndLine();
  FailToReopen(console, code, "the temporary file for pass " + std::to_string(pass) + ".");
}

// Opens every run file for the last merge. When the files run out before the runs do,
// groups of runs are first merged into intermediate files (their lines come before the
// "Records written" line), as long as enough could be open for one level. Returns with
// the "Records written" line open and `runs` the files opened, in the order of `sources`.
std::vector<MergeSource> OpenLastMerge(Platform& platform, const RunSettings& settings,
                                       std::vector<RunFileInfo>& runs) {
  Console& console = platform.console;
  if (!runs.empty()) platform.fileSystem.RaiseOpenFileLimit();
  OpenedRuns opened = OpenRuns(platform.fileSystem, runs);
  size_t handles = opened.Sources.size();
  const bool inLevels =
      ClassifyError(opened.Code) == ErrorClass::NoFileHandle && handles >= SmallestLevelHandles;
  if (inLevels) {
    CloseSources(opened.Sources);
    MergeInLevels(platform, settings, runs, handles);
    opened = OpenRuns(platform.fileSystem, runs);
  }
  console.EndLine();
  console.Write("Records written into the output file: ");
  console.StartCounter();
  if (opened.Code == 0) return std::move(opened.Sources);
  if (opened.Code == RunFileReplaced) FailForReplacedRun(console, runs[opened.Sources.size()].RunFileName);
  // Without levels the runs are the passes' run files in pass order.
  if (!inLevels) FailToReopenRun(console, opened.Code, opened.Sources.size() + 1);
  console.EndLine();
  FailToReopen(console, opened.Code,
               "the temporary file " + runs[opened.Sources.size()].RunFileName.Shown + ".");
}

void DeleteRunFiles(Platform& platform, const RunSettings& settings,
                    const std::vector<RunFileInfo>& runs, std::vector<MergeSource>& sources) {
  for (size_t k = 0; k < runs.size(); ++k) {
    ErrorCode code = sources[k].Run->Close();
    if (code == 0) code = platform.fileSystem.Delete(runs[k].RunFileName.Typed);
    if (code != 0) RuntimeError(platform.console, code, DeletePlace);
    settings.Created->Forget(runs[k].RunFileName.Typed);
  }
}

// Writes the records of `sources` in KeyOrder, copied on the pipeline's thread while
// this one merges. Returns the first failure of a copy or write, else 0.
ErrorCode WritePipelined(Platform& platform, const SortState& state,
                         std::vector<MergeSource>& sources, RecordCopier& copier,
                         ChunkedWriter& output) {
  Console& console = platform.console;
  CopyPipeline<RecordCopier> pipeline(copier, output);
  int64_t recordsWritten = 0;
  auto emit = [&](const uint8_t* entry) {
    StopIfInterrupted(platform);
    ErrorCode code = pipeline.Add(EntryLocation(entry));
    if (code != 0) RuntimeError(console, code, Place);
    ++recordsWritten;
    console.SetCounter(recordsWritten);
  };
  MergeEntries(console, state, sources, Place, emit, [](const MergeSource&, const uint8_t*) {});
  return pipeline.Finish();
}

// Writes the entries of `sources` in KeyOrder until every source is exhausted: text
// records copied by `copier`, or the KeyEntries themselves when there is none.
void WriteMerged(Platform& platform, const SortState& state, std::vector<MergeSource>& sources,
                 RecordCopier* copier, File& outputFile) {
  Console& console = platform.console;
  ChunkedWriter output(outputFile);
  // With more than one thread the records held in memory are copied on a thread of
  // their own; with one, below, on this one.
  if (copier && copier->Held() && WorkerThreads(platform.machine) > 1) {
    ErrorCode code = WritePipelined(platform, state, sources, *copier, output);
    if (code == 0) code = output.Flush();
    if (code != 0) RuntimeError(console, code, Place);
    return;
  }
  // A source's record is asked for when the entry after its head becomes known, so
  // that it has the time of about a round of the tournament to arrive.
  if (copier) {
    for (const MergeSource& source : sources) {
      const uint8_t* following = FollowingEntry(state, source);
      if (following != nullptr) copier->Prefetch(following);
    }
  }
  int64_t recordsWritten = 0;
  auto emit = [&](const uint8_t* entry) {
    StopIfInterrupted(platform);
    ErrorCode code = copier ? copier->Copy(EntryLocation(entry), output)
                            : output.Append(entry, EntrySize(entry));
    if (code != 0) RuntimeError(console, code, Place);
    ++recordsWritten;
    console.SetCounter(recordsWritten);
  };
  auto advanced = [&](const MergeSource& source, const uint8_t* head) {
    if (!copier) return;
    const uint8_t* following = FollowingEntry(state, source);
    copier->Prefetch(following != nullptr ? following : head);
  };
  MergeEntries(console, state, sources, Place, emit, advanced);
  ErrorCode code = output.Flush();
  if (code != 0) RuntimeError(console, code, Place);
}

}  // namespace

// The merge copies from the passes' own open file, which must be as the passes read
// it: the check is made before the copies and again before the output is put in place.
void MergeAndWrite(Platform& platform, RunSettings& settings, SortState& state) {
  Console& console = platform.console;
  StopIfInterrupted(platform);
  RequireUnchangedInput(platform, settings, state, Place);
  File& input = *state.Input;
  std::vector<RunFileInfo> runs = state.Runs;
  std::vector<MergeSource> sources = OpenLastMerge(platform, settings, runs);
  sources.emplace_back();  // the last pass, in memory
  {
    std::unique_ptr<RecordCopier> copier;
    if (!settings.KeysOutput) {
      copier = std::make_unique<RecordCopier>(input, state.Image, state.InputLineEnds);
    }
    WriteMerged(platform, state, sources, copier.get(), *settings.OutputFile);
  }

  platform.heap.Release(state.KeyMemory);
  state.KeyMemory = nullptr;
  state.KeyArray.clear();
  state.KeyMemoryUsed = 0;
  StopIfInterrupted(platform);
  RequireUnchangedInput(platform, settings, state, Place);
  PlaceOutputFile(platform, settings, Place);
  ErrorCode code = input.Close();
  if (code != 0) RuntimeError(console, code, Place);
  console.EndLine();
  DeleteRunFiles(platform, settings, runs, sources);
}

}  // namespace qdx
