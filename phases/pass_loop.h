// The pass loop that the sorter runs and the estimator simulates: records are read in
// order, their keys prepared, and the input divided into passes by the key cap and the
// key memory budget, with the same console lines in both programs. What is done with
// each record and at the end of each pass is the caller's (PassHandler).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/key_entry.h"
#include "phases/file_names.h"
#include "phases/key_field.h"
#include "phases/chunk_scan.h"
#include "text/text_reader.h"

namespace qdx {

constexpr uint16_t MaxKeysPerPass = 16383;
// The heap the sorter keeps for its KeyArray's table and working storage, besides the
// key memory.
constexpr int32_t SorterMemoryReserve = 69056;

// One record of the input and its key.
struct KeyedRecord {
  std::string_view Text;    // its record text: the first KeyPreparer::RecordBytes() bytes
  uint64_t Location = 0;    // the byte offset of its line in the input
  uint64_t LineLength = 0;  // every character of its line before the line end
  KeyOutcome Outcome = KeyOutcome::KeyBuilt;
  const uint8_t* Key = nullptr;  // valid when the record is kept
  uint8_t KeyLength = 0;
};

class PassHandler {
 public:
  virtual ~PassHandler() = default;
  // Every record read, in order, when the input is read line by line: its record text,
  // the byte offset and length of its line in the input, its outcome and, when kept,
  // its key.
  virtual void OnRecord(const KeyedRecord& record) = 0;
  // When the input is scanned in chunks (RunPassesInMemory), the records of `chunk`
  // numbered [first, end) in place of OnRecord for each, all in the current pass and
  // in order. A record that ends the run (the first kept one past the largest location)
  // is always the last of its span.
  virtual void OnRecords(const ScannedChunk& chunk, size_t first, size_t end) = 0;
  // Once every record of `chunk` has been handed over.
  virtual void OnChunkTaken(const ScannedChunk&) {}
  // After the "Records processed in pass" line of each pass. `lastPass` is true when the
  // input is at its end: the passes go on for as long as the input does.
  virtual void EndPass(int32_t passNumber, uint16_t keysInPass, bool lastPass) = 0;
};

struct PassTotals {
  // Passes run. Sixteen bits would do for the fixed heap's passes of 16383 keys, not for
  // a pass of a few short keys each.
  int32_t PassNumber = 0;
  // Records are counted in 64 bits: a file of short lines holds more than 2^31 of them.
  int64_t RecordsRead = 0;
  int64_t RecordsDiscarded = 0;
  int64_t KeysTruncated = 0;
};

// The key memory budget of every pass: the heap's free memory less SorterMemoryReserve,
// capped to the largest int32_t. Negative when the heap is short of the reserve. The
// sorter takes the reserve and then exactly this, and the estimator predicts with it,
// so both print the same figure.
int32_t KeyMemoryBudget(const Heap& heap);

// Starts the input phase: writes the "Processing the file of records to be sorted ..."
// lines and opens the input file, or reports "Unable to open file " and ends the
// program with exit code 1.
std::unique_ptr<File> OpenRecordsFile(Platform& platform, const UserFileName& inputFile);
// The lines that start the input phase, for an input opened otherwise (a stream).
void AnnounceRecordsFile(Console& console);

// Runs the passes over `input` with `budget` bytes of key memory per pass (each kept
// record costs its key length + 5; a pass ends when less than 260 remain, after 16383
// kept records, or at the end of the input) until the input ends, then writes the
// summary lines. `input` gives the first preparer.RecordBytes() bytes of each line. A
// failed read ends the program through the run-time error report naming `place`. The
// counts start from `start`, which tests set near a limit to reach it without its input.
PassTotals RunPasses(Console& console, TextReader& input, const KeyPreparer& preparer,
                     int32_t budget, PassHandler& handler, std::string_view place,
                     const PassTotals& start = {});

// How RunPassesInMemory scans.
struct ChunkScanSettings {
  size_t ChunkBytes = DefaultScanChunkBytes;
  bool KeepEntries = true;  // the chunks hold the kept records' key entries
  size_t DataEnd = NoRecord;  // DataLength of the text under its rule, when known
  bool KeepTexts = false;  // a file's chunks hold the kept records' carried parts too
};

// The same passes, console lines and handler calls (OnRecords in place of OnRecord)
// over an input held whole in memory, `text`, whose lines end under `rule`: its
// records are found and keyed in chunks on the threads of `pool` (ChunkScanner).
// Memory refused to the scan ends here as std::bad_alloc, the passes' open line left
// for the report to end.
PassTotals RunPassesInMemory(Console& console, TaskPool& pool, std::string_view text, LineEndRule rule,
                             const KeyPreparer& preparer, int32_t budget, PassHandler& handler,
                             const ChunkScanSettings& scan);

// The same over the `size` bytes of `file`, whose chunks are read by position on the
// threads of `pool`. False when a chunk could not be read: the passes stop there, before
// that chunk's records, without their summary, and the caller reads the input again
// line by line, which meets the failure as one reader does.
bool RunPassesInFile(Console& console, TaskPool& pool, File& file, uint64_t size, LineEndRule rule,
                     const KeyPreparer& preparer, int32_t budget, PassHandler& handler,
                     const ChunkScanSettings& scan, PassTotals& totals);

}  // namespace qdx
