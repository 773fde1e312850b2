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
  std::string_view field;
  while (keys < MaxKeysPerPass) {
    if (input.AtEnd()) break;
    ErrorCode code = input.ReadLine(record);
    if (code != 0) RuntimeError(console, code, place);
    ++totals.RecordsRead;
    console.SetCounter(totals.RecordsRead);
    KeyOutcome outcome = preparer.PrepareRecordKey(record, key, field);
    if (LeftOutTally* leftOut = preparer.LeftOutWatch()) {
      preparer.NoteLeftOutOfField(field, totals.RecordsRead, *leftOut);
    }
    handler.OnRecord(KeyedRecord{record, input.LineStart(), input.LineLength(), outcome, key.Bytes,
                                 outcome == KeyOutcome::KeyEmptyDiscarded ? uint8_t{0} : key.Length});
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

// The chunks of an input in memory, taken in order; a chunk is given back once its
// records are all taken.
class ChunkCursor {
 public:
  explicit ChunkCursor(ChunkScanner& scanner, PassHandler& handler)
      : scanner_(scanner), handler_(handler) {}

  // True when no record remains; otherwise the chunk of the next one.
  bool AtEnd() {
    while (!ended_) {
      if (chunk_ == nullptr) {
        chunk_ = scanner_.Get(index_);
        if (chunk_ == nullptr) return true;
      }
      if (chunk_->ReadError != 0) {
        failed_ = ended_ = true;
        break;
      }
      if (record_ < chunk_->Records) return false;
      handler_.OnChunkTaken(*chunk_);
      // No chunk after one whose data ended holds a record.
      ended_ = chunk_->DataEnds;
      scanner_.Release(index_++);
      chunk_ = nullptr;
      record_ = 0;
    }
    return true;
  }
  // A chunk could not be read: the records stop there.
  bool Failed() const { return failed_; }
  const ScannedChunk& Chunk() const { return *chunk_; }
  size_t Record() const { return record_; }
  void Take(size_t end) { record_ = end; }

 private:
  ChunkScanner& scanner_;
  PassHandler& handler_;
  const ScannedChunk* chunk_ = nullptr;
  size_t index_ = 0;
  size_t record_ = 0;
  bool failed_ = false;
  bool ended_ = false;
};

// The end of the span of `chunk`'s records from `first` that the pass takes, having
// `keys` kept records and `room` bytes so far: just past the first record after which
// the pass is full (16383 keys, or less than the largest entry's room), or past the
// chunk's last record. `full` tells which.
size_t PassSpanEnd(const ScannedChunk& chunk, size_t first, uint16_t keys, int32_t room, bool& full) {
  const uint32_t keptStart = chunk.KeptBefore[first];
  const uint32_t bytesStart = chunk.BytesBefore[first];
  auto fullAfter = [&](size_t record) {
    const uint32_t kept = chunk.KeptBefore[record + 1] - keptStart;
    const int64_t left = int64_t{room} - (chunk.BytesBefore[record + 1] - bytesStart);
    return keys + kept >= MaxKeysPerPass || left < LargestEntrySize;
  };
  // Both counts only grow along the chunk: the first record after which the pass is
  // full is found by halving.
  size_t low = first, high = chunk.Records;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (fullAfter(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  full = low < chunk.Records;
  return full ? low + 1 : chunk.Records;
}

// One pass over the chunks; returns the number of kept records.
uint16_t ScanPassInChunks(Console& console, ChunkCursor& input, const KeyPreparer& preparer,
                          int32_t budget, PassHandler& handler, PassTotals& totals) {
  console.Write("Record ");
  console.StartCounter();
  uint16_t keys = 0;
  int32_t room = budget;
  bool full = false;
  while (!full && !input.AtEnd()) {
    const ScannedChunk& chunk = input.Chunk();
    const size_t first = input.Record();
    size_t end = PassSpanEnd(chunk, first, keys, room, full);
    // A record that ends the run closes its span, so that the counts stop at it.
    for (size_t stop : {chunk.FirstNotLoaded, chunk.FirstBeyondLimit}) {
      if (stop != NoRecord && stop >= first && stop < end) {
        end = stop + 1;
        full = false;
      }
    }
    const uint32_t kept = chunk.KeptBefore[end] - chunk.KeptBefore[first];
    const int64_t readBefore = totals.RecordsRead;
    // A chunk's characters left out join the run's as its first record is taken.
    if (LeftOutTally* leftOut = preparer.LeftOutWatch(); leftOut != nullptr && first == 0) {
      leftOut->Add(chunk.LeftOut, readBefore);
    }
    totals.RecordsRead += static_cast<int64_t>(end - first);
    totals.RecordsDiscarded += static_cast<int64_t>(end - first - kept);
    totals.KeysTruncated += chunk.TruncatedBefore[end] - chunk.TruncatedBefore[first];
    keys = static_cast<uint16_t>(keys + kept);
    room -= static_cast<int32_t>(chunk.BytesBefore[end] - chunk.BytesBefore[first]);
    // Counted as a pass read line by line counts, so that a terminal shows the same.
    console.SetCounterSteps(readBefore, totals.RecordsRead);
    if (chunk.FirstNotLoaded == end - 1) preparer.ReportNotLoaded();
    input.Take(end);
    handler.OnRecords(chunk, first, end);
    // The pass is full once the room is short, whichever record made it so.
    full = keys >= MaxKeysPerPass || room < LargestEntrySize;
  }
  console.EndLine();
  return keys;
}

// The passes, each between its console lines, for as long as `atEnd()` is false:
// `scanPass()` reads one and gives its kept records. False, with the pass's closing
// line not written, once `failed()` says the records stopped short of the input's end.
template <typename AtEnd, typename ScanOnePass, typename Failed>
bool RunPassLoop(Console& console, PassHandler& handler, PassTotals& totals, AtEnd&& atEnd,
                 ScanOnePass&& scanPass, Failed&& failed) {
  while (!atEnd()) {
    ++totals.PassNumber;
    console.EndLine();
    console.WriteLine("Beginning pass " + std::to_string(totals.PassNumber) + " ...");
    const uint16_t keys = scanPass();
    if (failed()) return false;
    console.WriteLine("Records processed in pass " + std::to_string(totals.PassNumber) + ": " +
                      std::to_string(keys));
    const bool lastPass = atEnd();
    if (failed()) return false;
    handler.EndPass(totals.PassNumber, keys, lastPass);
  }
  return !failed();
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

void AnnounceRecordsFile(Console& console) {
  console.EndLine();
  console.WriteLine("Processing the file of records to be sorted ...");
}

std::unique_ptr<File> OpenRecordsFile(Platform& platform, const UserFileName& inputFile) {
  Console& console = platform.console;
  AnnounceRecordsFile(console);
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
  RunPassLoop(
      console, handler, totals, [&] { return input.AtEnd(); },
      [&] { return ScanPass(console, input, preparer, budget, handler, place, totals); },
      [] { return false; });
  // The end test may read ahead; a failure there is a failed read like any other.
  if (input.Error() != 0) RuntimeError(console, input.Error(), place);
  WriteSummary(console, totals);
  return totals;
}

namespace {

// The passes over the chunks of `scanner`; false, with nothing more written, when a
// chunk could not be read.
bool RunPassesInChunks(Console& console, ChunkScanner& scanner, const KeyPreparer& preparer,
                       int32_t budget, PassHandler& handler, PassTotals& totals) {
  ChunkCursor input(scanner, handler);
  const bool whole = RunPassLoop(
      console, handler, totals, [&] { return input.AtEnd(); },
      [&] { return ScanPassInChunks(console, input, preparer, budget, handler, totals); },
      [&] { return input.Failed(); });
  if (whole) WriteSummary(console, totals);
  return whole;
}

}  // namespace

PassTotals RunPassesInMemory(Console& console, TaskPool& pool, std::string_view text, LineEndRule rule,
                             const KeyPreparer& preparer, int32_t budget, PassHandler& handler,
                             const ChunkScanSettings& scan) {
  PassTotals totals;
  ChunkScanner scanner(pool, text, rule, preparer, scan.ChunkBytes, scan.KeepEntries, scan.DataEnd);
  RunPassesInChunks(console, scanner, preparer, budget, handler, totals);
  return totals;
}

bool RunPassesInFile(Console& console, TaskPool& pool, File& file, uint64_t size, LineEndRule rule,
                     const KeyPreparer& preparer, int32_t budget, PassHandler& handler,
                     const ChunkScanSettings& scan, PassTotals& totals) {
  totals = PassTotals{};
  ChunkScanner scanner(pool, file, size, rule, preparer, scan.ChunkBytes, scan.KeepEntries, scan.KeepTexts);
  return RunPassesInChunks(console, scanner, preparer, budget, handler, totals);
}

}  // namespace qdx
