// The sorter's output phase: the run files of passes 1..RunCount() and the last pass's
// KeyArray, merged in KeyOrder into the output file as text records or as KeyEntries.
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/key_entry.h"
#include "platform/task_pool.h"
#include "sorter/copy_pipeline.h"
#include "sorter/merge_levels.h"
#include "phases/input_image.h"
#include "sorter/merge_parts.h"
#include "sorter/merge_input.h"
#include "sorter/merge_records.h"
#include "sorter/merge_sources.h"
#include "sorter/output_file.h"
#include "sorter/run_cleanup.h"
#include "sorter/run_files.h"
#include "sorter/sort_phases.h"

namespace qdx {

namespace {

constexpr std::string_view Place = "MergeAndWrite";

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

// The run files are closed and removed on the run's pool (freeing the blocks of large
// files takes the system a while, and a few threads at it save about a tenth), then
// the run's private directory on this thread. The output is in place by now: the
// first failure in pass order is returned, not reported, and the files after it go too.
ErrorCode DeleteRunFiles(Platform& platform, const RunSettings& settings,
                         const std::vector<RunFileInfo>& runs, std::vector<MergeSource>& sources) {
  std::vector<ErrorCode> codes(runs.size(), 0);
  platform.pool.ForEach(runs.size(), [&](size_t k) {
    ErrorCode code = sources[k].Run->Close();
    if (code == 0) code = platform.fileSystem.Delete(runs[k].RunFileName.Typed);
    codes[k] = code;
  });
  ErrorCode failure = 0;
  for (size_t k = 0; k < runs.size(); ++k) {
    if (codes[k] == 0) settings.Created->Forget(runs[k].RunFileName.Typed);
    if (failure == 0) failure = codes[k];
  }
  ErrorCode code = settings.Created->RemoveDirectory();
  return failure != 0 ? failure : code;
}

// Writes the records of `sources` in KeyOrder, copied on the pipeline's thread while
// this one merges. A failed copy or write is reported with the count of records at
// the failed one, where a merge that copies them itself stops.
void WritePipelined(Platform& platform, const SortState& state,
                    std::vector<MergeSource>& sources, RecordCopier& copier, File& outputFile) {
  Console& console = platform.console;
  ChunkedWriter output(outputFile);
  CopyPipeline<RecordCopier> pipeline(copier, output);
  auto failed = [&](ErrorCode code) {
    console.SetCounter(pipeline.Copied());
    RuntimeError(console, code, Place);
  };
  int64_t recordsWritten = 0;
  auto emit = [&](const uint8_t* entry) {
    StopIfInterrupted(platform);
    ErrorCode code = pipeline.Add(EntryLocation(entry));
    if (code != 0) failed(code);
    ++recordsWritten;
    console.SetCounter(recordsWritten);
  };
  MergeEntries(console, state, sources, Place, emit, [](const MergeSource&, const uint8_t*) {});
  ErrorCode code = pipeline.Finish();
  if (code != 0) failed(code);
  code = output.Flush();
  if (code != 0) RuntimeError(console, code, Place);
}

// Writes the entries of `sources` in KeyOrder on this thread until every source is
// exhausted: text records copied by `copier`, or the KeyEntries themselves when there
// is none.
void WriteMergedHere(Platform& platform, const SortState& state, std::vector<MergeSource>& sources,
                     RecordCopier* copier, File& outputFile) {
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

// The output thrown away and created again, empty, for the merge to be written anew.
void StartOutputAgain(Platform& platform, RunSettings& settings) {
  (void)DiscardOutputFile(platform.fileSystem, settings);  // what it leaves goes at the end
  ErrorCode code = CreateOutputFile(platform.fileSystem, settings);
  if (code != 0) RuntimeError(platform.console, code, Place);
  platform.console.RestartCounter();
}

// Writes the entries of `sources` in KeyOrder until every source is exhausted. With
// more than one thread, a merge large enough is shared among them (merge_parts.h);
// after any failure there it is written again from the start on this thread alone,
// which meets the failure again and reports it, so every thread count ends alike. An
// output written as a stream cannot be written again, and records read from the input
// one by one are read on one thread: both are merged as before, the held records then
// copied on a thread of their own.
void WriteMerged(Platform& platform, RunSettings& settings, const SortState& state,
                 const std::vector<RunFileInfo>& runs, std::vector<MergeSource>& sources,
                 RecordCopier* copier) {
  File& outputFile = *settings.OutputFile;
  const unsigned threads = WorkerThreads(platform.machine);
  if (threads == 1) return WriteMergedHere(platform, state, sources, copier, outputFile);
  if (!settings.OutputTemporaryName.empty() && (!copier || copier->Held())) {
    const PartedMergeInput input{state, runs, sources, copier};
    const MergeParts parts = CutIntoParts(input, settings, threads);
    if (parts.Count() > 1) {
      if (WriteMergedParts(platform, input, parts, threads, outputFile)) return;
      StartOutputAgain(platform, settings);
      return WriteMergedHere(platform, state, sources, copier, *settings.OutputFile);
    }
  }
  if (!copier || !copier->Held()) return WriteMergedHere(platform, state, sources, copier, outputFile);
  WritePipelined(platform, state, sources, *copier, outputFile);
}

}  // namespace

// The merge copies from the passes' own open file, which must be as the passes read
// it: the check is made before the copies and again before the output is put in place.
void MergeAndWrite(Platform& platform, RunSettings& settings, SortState& state) {
  Console& console = platform.console;
  StopIfInterrupted(platform);
  RequireUnchangedInput(platform, settings, state, Place);
  File& input = *state.Input;
  // The runs as merged, merges in levels replacing some; the samples are used here last.
  std::vector<RunFileInfo> runs;
  runs.reserve(state.Runs.size());
  for (RunFileInfo& run : state.Runs) {
    runs.push_back({run.RunFileName, run.Identity, run.RunFileSize, std::move(run.Samples)});
  }
  std::vector<MergeSource> sources = OpenLastMerge(platform, settings, runs);
  sources.emplace_back();  // the last pass, in memory
  {
    std::unique_ptr<RecordCopier> copier;
    if (!settings.KeysOutput) {
      copier = std::make_unique<RecordCopier>(input, state.Image, state.InputLineEnds);
    }
    WriteMerged(platform, settings, state, runs, sources, copier.get());
  }

  platform.heap.Release(state.KeyMemory);
  state.KeyMemory = nullptr;
  state.KeyArray.clear();
  state.KeyMemoryUsed = 0;
  StopIfInterrupted(platform);
  RequireUnchangedInput(platform, settings, state, Place);
  PlaceOutputFile(platform, settings, Place);
  // The new output stands from here on: what fails now is a warning, and the run
  // succeeds.
  ErrorCode failure = input.Close();
  console.EndLine();
  ErrorCode removal = DeleteRunFiles(platform, settings, runs, sources);
  if (failure == 0) failure = removal;
  if (failure != 0) WarnAfterOutputPlaced(console, failure);
}

}  // namespace qdx
