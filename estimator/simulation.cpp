#include "estimator/simulation.h"

#include <algorithm>

#include "phases/input_image.h"
#include "phases/worker_threads.h"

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
  }

  void OnRecords(const ScannedChunk& chunk, size_t first, size_t end) override {
    if (chunk.FirstBeyondLimit >= first && chunk.FirstBeyondLimit < end) {
      statistics_.LocationLimitPassed = true;
    }
    passBytes_ += static_cast<int32_t>(chunk.BytesBefore[end] - chunk.BytesBefore[first]);
  }

  // The figures over every record, kept or not, are the chunks' own.
  void OnChunkTaken(const ScannedChunk& chunk) override { figures_.Add(chunk.Figures); }

  void EndPass(int32_t passNumber, uint16_t keysInPass, bool) override {
    statistics_.RecordsKept += keysInPass;
    statistics_.PassBytes.resize(static_cast<size_t>(passNumber) + 1);
    statistics_.PassBytes[static_cast<size_t>(passNumber)] = passBytes_;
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
};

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

  KeyPreparer preparer(console, control, engine);
  StatisticsGatherer gatherer(statistics);
  // With more than one thread the input is read whole into memory and its records found
  // and keyed in chunks on every thread; otherwise, or when it cannot be held, line by line.
  const unsigned threads = WorkerThreads(platform.machine);
  InputImage image;
  FileStatus status;
  if (threads > 1 && file->Status(status) == 0) image.Load(*file, status.Size, LargestInputImage, threads);
  if (image.Loaded()) {
    const LineEndRule rule = TextReader(image.Text()).Rule();
    statistics.Totals = RunPassesInMemory(console, image.Text(), rule, preparer,
                                          statistics.SorterMemory, gatherer,
                                          ChunkScanSettings{threads, DefaultScanChunkBytes, false,
                                                            image.DataEnd()});
    statistics.LineEndLength = static_cast<int32_t>(WrittenLineEnd(rule).size());
  } else {
    TextReader input(*file);
    statistics.Totals =
        RunPasses(console, input, preparer, statistics.SorterMemory, gatherer, Place);
    statistics.LineEndLength = static_cast<int32_t>(WrittenLineEnd(input.Rule()).size());
  }

  gatherer.Finish();

  ErrorCode code = file->Close();
  if (code != 0) RuntimeError(console, code, Place);
}

}  // namespace qdx
