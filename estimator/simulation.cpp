#include "estimator/simulation.h"

#include <algorithm>

namespace qdx {

namespace {

constexpr std::string_view Place = "RunPassSimulation";

// Gathers the statistics record by record; the pass loop keeps the pass counts.
// The pass loop hands each record over right after `input` read it, so the reader's
// LineLength is the record's whole length.
class StatisticsGatherer : public PassHandler {
 public:
  StatisticsGatherer(EstimatorStatistics& statistics, const TextReader& input)
      : statistics_(statistics), input_(input) {}

  void OnRecord(std::string_view, uint64_t location, KeyOutcome outcome,
                const InternalKey& key) override {
    int64_t length = static_cast<int64_t>(input_.LineLength());
    statistics_.MinRecordLength = std::min(statistics_.MinRecordLength, length);
    statistics_.MaxRecordLength = std::max(statistics_.MaxRecordLength, length);
    if (outcome == KeyOutcome::KeyEmptyKept || outcome == KeyOutcome::KeyEmptyDiscarded) {
      ++statistics_.NullKeyRecords;
    }
    if (outcome == KeyOutcome::KeyEmptyDiscarded) return;
    // As in the sorter, only a stored record needs a location that fits its entry.
    if (location > static_cast<uint64_t>(LargestRecordLocation)) statistics_.LocationLimitPassed = true;
    int16_t keyLength = key.Length;
    statistics_.TotalRecordLength += length;
    statistics_.MinKeyLength = std::min(statistics_.MinKeyLength, keyLength);
    statistics_.MaxKeyLength = std::max(statistics_.MaxKeyLength, keyLength);
    statistics_.TotalKeyLength += keyLength;
    passBytes_ += keyLength + KeyEntryOverhead;
  }

  void EndPass(int32_t passNumber, uint16_t keysInPass, bool) override {
    statistics_.RecordsKept += keysInPass;
    statistics_.PassBytes.resize(static_cast<size_t>(passNumber) + 1);
    statistics_.PassBytes[static_cast<size_t>(passNumber)] = passBytes_;
    statistics_.KeysInPass = static_cast<int16_t>(keysInPass);
    passBytes_ = 0;
  }

 private:
  EstimatorStatistics& statistics_;
  const TextReader& input_;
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

  TextReader input(*file);
  KeyPreparer preparer(console, control, engine);
  StatisticsGatherer gatherer(statistics, input);
  statistics.Totals =
      RunPasses(console, input, preparer, statistics.SorterMemory, gatherer, Place);
  statistics.LineEndLength = static_cast<int32_t>(WrittenLineEnd(input.Rule()).size());

  ErrorCode code = file->Close();
  if (code != 0) RuntimeError(console, code, Place);
}

}  // namespace qdx
