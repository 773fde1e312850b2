// The sorter's output phase: the run files of passes 1..RunCount() and the last pass's
// KeyArray, merged in the run's order into the output file as text records or as
// KeyEntries, under Unique only the first of each run of equal keys.
#include "sorter/merge/merge.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/key_entry.h"
#include "phases/shared_work.h"
#include "platform/task_pool.h"
#include "sorter/merge/merge_levels.h"
#include "sorter/input_image.h"
#include "sorter/merge/merge_parts.h"
#include "sorter/merge/merge_here.h"
#include "sorter/merge/merge_input.h"
#include "sorter/merge/merge_records.h"
#include "sorter/merge/merge_sources.h"
#include "sorter/merge/repeated_keys.h"
#include "sorter/output_file.h"
#include "sorter/run_cleanup.h"
#include "sorter/chunked_writer.h"
#include "sorter/runs/run_file_messages.h"
#include "sorter/runs/run_file_reader.h"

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

// Records are copied out of the input held in memory in batches of this many, as tasks
// of the pool, while this thread merges the batches after them.
constexpr size_t CopyBatchRecords = 16 * 1024;
constexpr size_t CopyWindow = 2;
constexpr size_t CopyPrefetchDistance = 16;

// Writes the records of `sources` in order, but those of a key repeated that `unique`
// leaves out: this thread merges and hands the records' locations over in batches, each
// copied by a task into a buffer of its own, and writes the buffers in order as the
// single merge writes its records, so that a failed write is met and reported alike. At
// a run's fault the records merged before it are written first, as the single merge
// has written them.
void WriteCopiedInBatches(Platform& platform, const SortState& state,
                          std::vector<MergeSource>& sources, const RecordCopier& copier,
                          File& outputFile, bool unique) {
  OutputAsOneThread output(platform.console, outputFile, copier.LineEndSize(), Place);
  struct Batch {
    std::vector<int32_t> Locations;
    MergedRecords Records;
  };
  // The batch being filled and those in flight.
  std::vector<Batch> batches(CopyWindow + 1);
  // Declared after the batches, which its tasks use until it is gone.
  OrderedTasks<bool> tasks(platform.pool, CopyWindow);
  size_t handed = 0, written = 0;
  auto writeOldest = [&] {
    (void)tasks.Take();
    output.Write(batches[written++ % batches.size()].Records);
  };
  auto hand = [&] {
    if (tasks.Full()) writeOldest();
    Batch& batch = batches[handed++ % batches.size()];
    tasks.Add([&batch, &copier] {
      batch.Records.Clear();
      const size_t count = batch.Locations.size();
      for (size_t i = 0; i < count; ++i) {
        if (i + CopyPrefetchDistance < count) {
          copier.PrefetchLocation(static_cast<uint32_t>(batch.Locations[i + CopyPrefetchDistance]));
        }
        const size_t start = batch.Records.Size();
        (void)copier.CopyHeldLine(batch.Locations[i], batch.Records);
        batch.Records.EndRecord(start);
      }
      return true;
    });
    batches[handed % batches.size()].Locations.clear();
  };
  RepeatedKeys repeated;
  const RunFileFault fault = MergeEntriesUntilFault(state, sources, [&](const uint8_t* entry) {
    StopIfInterrupted(platform);
    if (unique && repeated.Repeats(entry)) return;
    Batch& batch = batches[handed % batches.size()];
    batch.Locations.push_back(EntryLocation(entry));
    if (batch.Locations.size() == CopyBatchRecords) hand();
  });
  if (!batches[handed % batches.size()].Locations.empty()) hand();
  while (written < handed) writeOldest();
  if (fault.Failed()) ReportRunFault(platform.console, fault, Place);
  output.Finish();
}

// The single merge taken up where a shared one stopped at a part's fault: from the
// sources as `reads` left them, after the records `output` holds. A unique sort's part
// begins a run of equal keys (MergeParts), so nothing before it is repeated.
void WriteRestAsOneThread(Platform& platform, const SortState& state,
                          std::vector<MergeSource>& sources, const RecordCopier* copier,
                          SingleMergeReads& reads, OutputAsOneThread& output, bool unique) {
  RunFileFault fault = reads.CatchUp();
  if (fault.Failed()) ReportRunFault(platform.console, fault, Place);
  LoserTree tree = reads.Tournament();
  RepeatedKeys repeated;
  fault = ContinueMergeUntilFault(state, sources, tree, [&](const uint8_t* entry) {
    StopIfInterrupted(platform);
    if (unique && repeated.Repeats(entry)) return;
    output.Write(entry, copier);
  });
  if (fault.Failed()) ReportRunFault(platform.console, fault, Place);
  output.Finish();
}

// Writes the entries of `sources` in order on this thread until every source is
// exhausted, but those `unique` leaves out (merge_here.h).
void WriteMergedHere(Platform& platform, const SortState& state, std::vector<MergeSource>& sources,
                     RecordCopier* copier, File& outputFile, bool unique) {
  constexpr KeyDirection Ascending = KeyDirection::Ascending, Descending = KeyDirection::Descending;
  if (state.Direction == Ascending && !unique) {
    return WriteMergedHereIn<Ascending, false>(platform, state, sources, copier, outputFile, Place);
  }
  if (state.Direction == Ascending) {
    return WriteMergedHereIn<Ascending, true>(platform, state, sources, copier, outputFile, Place);
  }
  if (unique) return WriteMergedHereIn<Descending, true>(platform, state, sources, copier, outputFile, Place);
  WriteMergedHereIn<Descending, false>(platform, state, sources, copier, outputFile, Place);
}

// Writes the entries of `sources` in order until every source is exhausted, those of a
// key repeated left out under settings.Unique. With more than one thread, a merge large
// enough is shared among the pool's tasks (merge_parts.h) and written in the very
// writes of the single merge: a failed write is reported as by one thread, and a fault
// of a part's task has the single merge go on from there, its reads caught up with what
// was written. Nothing is written twice: only memory refused before the first read has
// the merge begin again alone, so a regular file written in place (standard output) is
// shared as a temporary output is. A stream that is no regular file (a pipe, a
// terminal, a FIFO) and records read from the input one by one are merged on this
// thread, the held records then copied by tasks of the pool.
void WriteMerged(Platform& platform, RunSettings& settings, const SortState& state,
                 const std::vector<RunFileInfo>& runs, std::vector<MergeSource>& sources,
                 RecordCopier* copier) {
  File& outputFile = *settings.OutputFile;
  const unsigned threads = platform.pool.Threads();
  const bool unique = settings.Unique;
  const bool shared = !settings.OutputTemporaryName.empty() || settings.OutputRegularInPlace;
  // Records that carry their text are copied from the runs' buffers, which the next
  // reads overwrite: their merge is shared in parts, or made here.
  const bool carried = copier && copier->Carried();
  if (threads == 1 || (copier && !copier->Held() && !carried) || (carried && !shared)) {
    return WriteMergedHere(platform, state, sources, copier, outputFile, unique);
  }
  if (shared) {
    const PartedMergeInput input{state, runs, sources, copier, unique};
    std::unique_ptr<OutputAsOneThread> output;
    SingleMergeReads reads(state, sources);
    bool begun = false, alone = false;
    const PartedMergeEnd end = RedoAloneAfterResourceFault(
        [&]() -> PartedMergeEnd {
          const MergeParts parts = CutIntoParts(input, settings, threads);
          if (parts.Count() < 2) return {};
          output = std::make_unique<OutputAsOneThread>(
              platform.console, outputFile, copier ? copier->LineEndSize() : 0, Place);
          begun = true;
          const RunFileFault fault = reads.Start();
          if (fault.Failed()) ReportRunFault(platform.console, fault, Place);
          return WriteMergedParts(platform, input, parts, *output, reads);
        },
        [&]() -> PartedMergeEnd {
          // Memory refused before a run was read or a record written: the single merge
          // from the start. Once the runs are read, it is the run's end.
          if (begun) throw std::bad_alloc();
          alone = true;
          WriteMergedHere(platform, state, sources, copier, outputFile, unique);
          return {};
        });
    if (alone) return;
    if (output) {
      if (end.Stopped) WriteRestAsOneThread(platform, state, sources, copier, reads, *output, unique);
      return;
    }
  }
  if (!copier || carried) return WriteMergedHere(platform, state, sources, copier, outputFile, unique);
  WriteCopiedInBatches(platform, state, sources, *copier, outputFile, unique);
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
    runs.push_back({run.RunFileName, run.Identity, run.RunFileSize, std::move(run.Samples), run.CarriesText});
  }
  std::vector<MergeSource> sources = OpenLastMerge(platform, settings, runs);
  sources.emplace_back();  // the last pass, in memory
  {
    std::unique_ptr<RecordCopier> copier;
    if (!settings.KeysOutput) {
      copier = std::make_unique<RecordCopier>(input, state.Image, state.InputLineEnds, &state);
      // The records come out about as large as the input: a new output file has that
      // room given at once.
      if (!settings.OutputTemporaryName.empty()) settings.OutputFile->Expect(state.InputStatus.Size);
    }
    WriteMerged(platform, settings, state, runs, sources, copier.get());
  }

  platform.heap.Release(state.KeyMemory);
  state.KeyMemory = nullptr;
  state.Spans.Clear();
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
