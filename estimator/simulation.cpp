#include "estimator/simulation.h"

#include <algorithm>
#include <memory>

namespace qdx {

namespace {

constexpr std::string_view Place = "RunPassSimulation";

// Gathers the statistics record by record; the pass loop keeps the pass counts.
class StatisticsGatherer : public PassHandler {
 public:
  explicit StatisticsGatherer(EstimatorStatistics& statistics) : statistics_(statistics) {}

  void OnRecord(std::string_view record, uint64_t, KeyOutcome outcome,
                const InternalKey& key) override {
    int16_t length = static_cast<int16_t>(record.size());
    statistics_.MinRecordLength = std::min(statistics_.MinRecordLength, length);
    statistics_.MaxRecordLength = std::max(statistics_.MaxRecordLength, length);
    if (outcome == KeyOutcome::KeyEmptyKept || outcome == KeyOutcome::KeyEmptyDiscarded) {
      ++statistics_.NullKeyRecords;
    }
    if (outcome == KeyOutcome::KeyEmptyDiscarded) return;
    int16_t keyLength = key.length;
    statistics_.TotalRecordLength += length;
    statistics_.MinKeyLength = std::min(statistics_.MinKeyLength, keyLength);
    statistics_.MaxKeyLength = std::max(statistics_.MaxKeyLength, keyLength);
    statistics_.TotalKeyLength += keyLength;
    passBytes_ += keyLength + KeyEntryOverhead;
  }

  void EndPass(int16_t passNumber, uint16_t keysInPass, bool) override {
    statistics_.RecordsKept += keysInPass;
    statistics_.PassBytes[passNumber] = passBytes_;
    statistics_.KeysInPass = static_cast<int16_t>(keysInPass);
    passBytes_ = 0;
  }

 private:
  EstimatorStatistics& statistics_;
  int32_t passBytes_ = 0;
};

}  // namespace

void RunPassSimulation(Platform& platform, const EstimatorSettings& settings,
                       const ControlSettings& control, const CollatingEngine& engine,
                       EstimatorStatistics& statistics) {
  Console& console = platform.console;
  statistics = EstimatorStatistics{};
  std::unique_ptr<File> file = OpenRecordsFile(platform, settings.InputFileName);
  // The sorter takes exactly its reserve from the same heap before it measures, so
  // this is the figure it will print as its available memory.
  statistics.SorterMemory =
      static_cast<int32_t>(static_cast<int64_t>(platform.heap.FreeMemory()) - SorterMemoryReserve);

  auto input = std::make_unique<TextReader>(*file);
  KeyPreparer preparer(console, control, engine);
  StatisticsGatherer gatherer(statistics);
  PassTotals totals =
      RunPasses(console, *input, preparer, statistics.SorterMemory, gatherer, Place);
  statistics.RecordsRead = totals.RecordsRead;
  statistics.RecordsDiscarded = totals.RecordsDiscarded;
  statistics.KeysTruncated = totals.KeysTruncated;
  statistics.PassNumber = totals.PassNumber;
  statistics.InputExhausted = totals.InputExhausted;

  ErrorCode code = file->Close();
  if (code != 0) RuntimeError(console, code, Place);
}

}  // namespace qdx
