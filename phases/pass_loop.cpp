#include "phases/pass_loop.h"

#include <algorithm>
#include <limits>
#include <string>

namespace qdx {

namespace {

// One pass: returns the number of kept records.
uint16_t ScanPass(Console& console, TextReader& input, const KeyPreparer& preparer,
                  int32_t budget, PassHandler& handler, std::string_view place,
                  PassTotals& totals) {
  console.Write("Record ");
  console.StartCounter();
  uint16_t keys = 0;
  int32_t room = budget;
  // A view of the reader's storage, used before the next AtEnd.
  std::string_view record;
  InternalKey key;
  while (keys < MaxKeysPerPass) {
    if (input.AtEnd()) break;
    ErrorCode code = input.ReadLine(record);
    if (code != 0) RuntimeError(console, code, place);
    ++totals.RecordsRead;
    console.SetCounter(totals.RecordsRead);
    KeyOutcome outcome = preparer.PrepareRecordKey(record, key);
    handler.OnRecord(record, input.LineStart(), outcome, key);
    if (outcome == KeyOutcome::KeyEmptyDiscarded) {
      ++totals.RecordsDiscarded;
    } else {
      if (outcome == KeyOutcome::KeyTruncated) ++totals.KeysTruncated;
      ++keys;
      room -= key.Length + KeyEntryOverhead;
    }
    // The room is tested after every record, kept or not: a budget already below the
    // largest entry ends the pass after its first record either way.
    if (room < LargestEntrySize) break;
  }
  if (input.Error() != 0) RuntimeError(console, input.Error(), place);
  console.EndLine();
  return keys;
}

void WriteSummary(Console& console, const PassTotals& totals) {
  console.EndLine();
  console.WriteLine("The entire file to be sorted has been processed.");
  console.WriteLine("Total number of records: " + std::to_string(totals.RecordsRead));
  if (totals.RecordsDiscarded > 0) {
    console.WriteLine("Records discarded because they lack keys: " +
                      std::to_string(totals.RecordsDiscarded));
  }
  if (totals.KeysTruncated > 0) {
    console.WriteLine("Records with keys that had to be truncated: " +
                      std::to_string(totals.KeysTruncated));
  }
}

}  // namespace

int32_t KeyMemoryBudget(const Heap& heap) {
  int64_t budget = static_cast<int64_t>(heap.FreeMemory()) - SorterMemoryReserve;
  return static_cast<int32_t>(std::min<int64_t>(budget, std::numeric_limits<int32_t>::max()));
}

std::unique_ptr<File> OpenRecordsFile(Platform& platform, const UserFileName& inputFile) {
  Console& console = platform.console;
  console.EndLine();
  console.WriteLine("Processing the file of records to be sorted ...");
  std::unique_ptr<File> file;
  if (platform.fileSystem.OpenRead(inputFile.Typed, file) != 0) {
    console.WriteLine("Unable to open file " + inputFile.Shown + ".");
    EndProgram(1);
  }
  return file;
}

PassTotals RunPasses(Console& console, TextReader& input, const KeyPreparer& preparer,
                     int32_t budget, PassHandler& handler, std::string_view place,
                     const PassTotals& start) {
  PassTotals totals = start;
  while (!input.AtEnd()) {
    ++totals.PassNumber;
    console.EndLine();
    console.WriteLine("Beginning pass " + std::to_string(totals.PassNumber) + " ...");
    uint16_t keys = ScanPass(console, input, preparer, budget, handler, place, totals);
    console.WriteLine("Records processed in pass " + std::to_string(totals.PassNumber) + ": " +
                      std::to_string(keys));
    bool lastPass = input.AtEnd();
    handler.EndPass(totals.PassNumber, keys, lastPass);
  }
  // The end test may read ahead; a failure there is a failed read like any other.
  if (input.Error() != 0) RuntimeError(console, input.Error(), place);
  WriteSummary(console, totals);
  return totals;
}

}  // namespace qdx
