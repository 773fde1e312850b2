#include "estimator/simulation.h"

#include <algorithm>
#include <new>
#include <string>

#include "estimator/read_once_stream.h"
#include "phases/held_input.h"
#include "platform/task_pool.h"

namespace qdx {

namespace {

constexpr std::string_view Place = "RunPassSimulation";

// Gathers the statistics record by record, or chunk by chunk; the pass loop keeps the
// pass counts.
class StatisticsGatherer : public PassHandler {
 public:
  explicit StatisticsGatherer(EstimatorStatistics& statistics) : statistics_(statistics) {}

  void OnRecord(const KeyedRecord& record) override {
    figures_.Count(static_cast<int64_t>(record.LineLength), record.Outcome, record.KeyLength);
    if (record.Outcome == KeyOutcome::KeyEmptyDiscarded) return;
    // As in the sorter, only a stored record needs a location that fits its entry.
    if (record.Location > static_cast<uint64_t>(LargestRecordLocation)) statistics_.LocationLimitPassed = true;
    passBytes_ += record.KeyLength + KeyEntryOverhead;
    passCarried_ += static_cast<int64_t>(CarriedPartHeader + record.LineLength);
  }

  void OnRecords(const ScannedChunk& chunk, size_t first, size_t end) override {
    if (chunk.FirstBeyondLimit >= first && chunk.FirstBeyondLimit < end) {
      statistics_.LocationLimitPassed = true;
    }
    passBytes_ += static_cast<int32_t>(chunk.BytesBefore[end] - chunk.BytesBefore[first]);
    passCarried_ += static_cast<int64_t>(CarriedPartHeader * (chunk.KeptBefore[end] - chunk.KeptBefore[first]) +
                                         chunk.KeptLineBytesBefore[end] - chunk.KeptLineBytesBefore[first]);
  }

  // The figures over every record, kept or not, are the chunks' own.
  void OnChunkTaken(const ScannedChunk& chunk) override { figures_.Add(chunk.Figures); }

  void EndPass(int32_t passNumber, uint16_t keysInPass, bool) override {
    statistics_.RecordsKept += keysInPass;
    statistics_.PassBytes.resize(static_cast<size_t>(passNumber) + 1);
    statistics_.PassBytes[static_cast<size_t>(passNumber)] = passBytes_;
    statistics_.PassCarriedBytes.resize(static_cast<size_t>(passNumber) + 1);
    statistics_.PassCarriedBytes[static_cast<size_t>(passNumber)] = passCarried_;
    passCarried_ = 0;
    statistics_.KeysInPass = static_cast<int16_t>(keysInPass);
    passBytes_ = 0;
  }

  // After the passes: the figures over the records into the statistics.
  void Finish() {
    statistics_.MinRecordLength = figures_.MinLineLength;
    statistics_.MaxRecordLength = figures_.MaxLineLength;
    statistics_.NullKeyRecords = figures_.NullKeyRecords;
    statistics_.TotalRecordLength = figures_.KeptLineLength;
    statistics_.MinKeyLength = figures_.MinKeyLength;
    statistics_.MaxKeyLength = figures_.MaxKeyLength;
    statistics_.TotalKeyLength = figures_.TotalKeyLength;
  }

 private:
  EstimatorStatistics& statistics_;
  RecordFigures figures_;
  int32_t passBytes_ = 0;
  int64_t passCarried_ = 0;
};

// Console text kept as it is made, to be shown once it is known to stand, or dropped.
class RecordedText : public TextSink {
 public:
  int Write(std::string_view bytes) override {
    text_.append(bytes);
    return 0;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// When the run wants more than one thread the input is read by position in chunks,
// found and keyed on the pool's threads, and the console text of the passes recorded
// as it is made. True when that went through: the text is then shown. False, with
// nothing shown and nothing read from `file`, when the input could not be scanned so (a
// chunk could not be read, or memory for the chunks was refused): then it is read line
// by line, which meets a failed read as one reader does and needs only its block.
bool SimulateInChunks(Platform& platform, const EstimatorSettings& settings, const ControlSettings& control,
                      const CollatingEngine& engine, File& file, EstimatorStatistics& statistics) {
  Console& console = platform.console;
  FileStatus status;
  if (platform.pool.Threads() <= 1 || file.Status(status) != 0) return false;
  // A file of its own for the reads by position, and for the one that decides the rule.
  std::unique_ptr<File> scanned;
  if (platform.fileSystem.OpenRead(settings.InputFileName.Typed, scanned) != 0) return false;
  FileStatus scannedStatus;
  if (scanned->Status(scannedStatus) != 0 || !scannedStatus.SameFileAs(status)) return false;
  TextReader ruleReader(*scanned);
  const LineEndRule rule = ruleReader.Rule();
  if (ruleReader.Error() != 0) return false;
  RecordedText recorded;
  Console recorder = console.Recorder(recorded);
  KeyPreparer preparer(recorder, control, engine);
  preparer.WatchLeftOut(statistics.LeftOut);
  StatisticsGatherer gatherer(statistics);
  bool scannedWhole = false;
  try {
    scannedWhole = RunPassesInFile(recorder, platform.pool, *scanned, status.Size, rule, preparer,
                                   statistics.SorterMemory, gatherer,
                                   ChunkScanSettings{DefaultScanChunkBytes, false}, statistics.Totals);
  } catch (const ProgramExit&) {
    // The scan ended the program (no sequence loaded): what it showed comes first.
    console.Play(recorder, recorded.Text());
    throw;
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!scannedWhole) return false;
  console.Play(recorder, recorded.Text());
  statistics.LineEndLength = static_cast<int32_t>(WrittenLineEnd(rule).size());
  gatherer.Finish();
  return true;
}

// Reads `file` from where it stands, one line after another, into fresh statistics
// under the budget already in them.
void SimulateLineByLine(Console& console, const ControlSettings& control, const CollatingEngine& engine,
                        File& file, EstimatorStatistics& statistics) {
  const int32_t budget = statistics.SorterMemory;
  statistics = EstimatorStatistics{};
  statistics.SorterMemory = budget;
  KeyPreparer preparer(console, control, engine);
  preparer.WatchLeftOut(statistics.LeftOut);
  StatisticsGatherer gatherer(statistics);
  TextReader input(file, preparer.RecordBytes());
  statistics.Totals = RunPasses(console, input, preparer, budget, gatherer, Place);
  statistics.LineEndLength = static_cast<int32_t>(WrittenLineEnd(input.Rule()).size());
  gatherer.Finish();
}

}  // namespace

void RunPassSimulation(Platform& platform, const EstimatorSettings& settings,
                       const ControlSettings& control, const CollatingEngine& engine,
                       EstimatorStatistics& statistics) {
  Console& console = platform.console;
  statistics = EstimatorStatistics{};
  std::unique_ptr<File> file = OpenRecordsFile(platform, settings.InputFileName);
  // The sorter takes its reserve and then exactly this budget from the same heap, so
  // this is the figure it will print as its available memory.
  statistics.SorterMemory = KeyMemoryBudget(platform.heap);

  if (!SimulateInChunks(platform, settings, control, engine, *file, statistics)) {
    SimulateLineByLine(console, control, engine, *file, statistics);
  }

  FileStatus status;
  if (file->Status(status) == 0) statistics.CarriesText = !HoldsInput(status.Size, settings.LargestHeldInput);
  ErrorCode code = file->Close();
  if (code != 0) RuntimeError(console, code, Place);
}

void RunStreamSimulation(Platform& platform, EstimatorSettings& settings, const ControlSettings& control,
                         const CollatingEngine& engine, std::unique_ptr<File> stream,
                         EstimatorStatistics& statistics) {
  Console& console = platform.console;
  AnnounceRecordsFile(console);
  statistics = EstimatorStatistics{};
  statistics.SorterMemory = KeyMemoryBudget(platform.heap);
  ReadOnceStream input(std::move(stream));
  SimulateLineByLine(console, control, engine, input, statistics);
  if (ErrorCode code = input.ReadToEnd(); code != 0) RuntimeError(console, code, Place);
  settings.InputFileSize = input.BytesSeen();
  statistics.CarriesText = !HoldsInput(settings.InputFileSize, settings.LargestHeldInput);
  if (ErrorCode code = input.Close(); code != 0) RuntimeError(console, code, Place);
}

}  // namespace qdx
