// The records of an input held in memory, found and keyed in chunks on several threads.
// The input's data is cut into chunks of a fixed number of bytes; a chunk holds the
// records whose lines begin in it, and is scanned on its own: whether a byte begins a
// line follows from the bytes just before it, under the file's one line end rule, so
// the records come out exactly as reading the file line by line gives them. For each
// chunk the scan keeps what the pass loop needs to divide the input into passes without
// looking at its records one by one: counts before each record, the kept records' key
// entries back to back, and the figures the estimator gathers. The chunks are scanned
// as tasks of the run's pool, a few ahead of the one the pass loop takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/key_entry.h"
#include "phases/key_field.h"
#include "phases/scan_chunk_bytes.h"
#include "platform/task_pool.h"
#include "text/text_reader.h"

namespace qdx {

constexpr size_t NoRecord = std::numeric_limits<size_t>::max();
// Chunks scanned ahead of the one taken: two more than the threads wanted, up to this
// many threads when the chunks hold their entries. More would only hold more memory: the
// pass loop takes a chunk in far less time than a thread scans one, and writes passes
// on threads of its own. A scan that keeps no entries (the estimator's) has nothing
// else to do: it scans on up to MostThreadsCounting, past which more threads gained
// less than the memory of their chunks.
constexpr size_t MostThreadsScanningAhead = 8;
constexpr size_t MostThreadsCounting = 10;
constexpr size_t ChunksAheadOfTheThreads = 2;

// The estimator's figures over some records: lengths of whole lines, those of kept
// records and their keys.
struct RecordFigures {
  int64_t MinLineLength = INT64_MAX;  // every record
  int64_t MaxLineLength = 0;
  int64_t NullKeyRecords = 0;         // lacking a key, kept empty or discarded
  int64_t KeptLineLength = 0;         // kept records only, as the rest below
  int16_t MinKeyLength = 256;
  int16_t MaxKeyLength = 0;
  int64_t TotalKeyLength = 0;

  // One record more: the whole length of its line, its outcome and its key's length.
  void Count(int64_t lineLength, KeyOutcome outcome, int16_t keyLength);
  // The records of `other` more.
  void Add(const RecordFigures& other);
};

struct ScannedChunk {
  size_t Records = 0;
  // For each record i of the chunk, and for i = Records, counts over records 0..i-1:
  // the records kept, the key memory their entries take (key length + 5 each), and the
  // keys truncated.
  std::vector<uint32_t> KeptBefore;
  std::vector<uint32_t> BytesBefore;
  std::vector<uint32_t> TruncatedBefore;
  // The same for the whole lengths of the kept records' lines.
  std::vector<uint64_t> KeptLineBytesBefore;
  // The kept records' KeyEntries in input order, back to back, when the scanner keeps
  // them: entry k (0-based among the kept) starts at EntryStart(k), and
  // EntryStart(kept) is the end.
  const uint8_t* Entries() const { return entries_ ? entries_->Bytes() : nullptr; }
  // Keeps the entries where they are, unchanged, for as long as the value returned (or
  // a copy of it) lives, on whichever thread: the chunk's slot scans its later chunks
  // into other room. Room given up so is used again for the chunks to come.
  std::shared_ptr<const void> ShareEntries() const {
    entriesShared_ = true;
    return entries_;
  }
  uint32_t EntryStart(uint32_t kept) const { return entryStarts_[kept]; }
  const uint32_t* EntryStarts() const { return entryStarts_.data(); }
  // Entry k's key start packed (PackKey), made beside the entry.
  const PackedKey* PackedKeys() const { return packedKeys_.data(); }
  // The kept records' carried parts (engine/key_entry.h: location, text length, the
  // whole line's text) in input order, back to back, when the scanner keeps them: part
  // k starts at TextStart(k), and TextStart(kept) is the end.
  const uint8_t* Texts() const { return texts_.data(); }
  size_t TextStart(uint32_t kept) const { return textStarts_[kept]; }
  // The first kept record that begins past LargestRecordLocation (its entry's location
  // is then meaningless), and where it begins, unless the scanner keeps the texts; the first record whose key found no
  // collating sequence loaded. NoRecord when there is none.
  size_t FirstBeyondLimit = NoRecord;
  uint64_t BeyondLimitLocation = 0;
  size_t FirstNotLoaded = NoRecord;
  RecordFigures Figures;
  // The letters and digits of the key fields that no element matches, when the preparer
  // watches for them; its lines are the chunk's records, counted from 1.
  LeftOutTally LeftOut;
  // Scanned from a file, or from a DOS text whose data end was not known: the data ends
  // in this chunk (a DOS file's Ctrl-Z), at DataEndsAt, so no chunk after it holds a
  // record; or the chunk could not be read, and holds none.
  bool DataEnds = false;
  uint64_t DataEndsAt = 0;
  ErrorCode ReadError = 0;

 private:
  friend class ChunkScanner;
  struct EntryRoom {
    std::unique_ptr<uint8_t[]> Block;
    size_t Capacity = 0;
    uint8_t* Bytes() const { return Block.get(); }
  };
  std::shared_ptr<EntryRoom> entries_;
  mutable bool entriesShared_ = false;
  std::vector<uint32_t> entryStarts_;
  std::vector<PackedKey> packedKeys_;
  std::vector<uint8_t> texts_;
  std::vector<size_t> textStarts_;
};

// The chunk size for the text `text`, whose lines end in `lineEnd`, when the run leaves
// it to the scan: DefaultScanChunkBytes, halved down to SmallestScanChunkBytes while a
// chunk would hold more than MostScanChunkLines lines, as the text's first
// DefaultScanChunkBytes tell. Every line is keyed, so a chunk of short lines takes far
// longer to scan than one of long lines: smaller chunks keep the threads even.
size_t ScanChunkBytesFor(std::string_view text, char lineEnd);

class ChunkScanner {
 public:
  // `text` is the whole input, its lines ending under `rule`; chunks of `chunkBytes` are
  // scanned as tasks of `pool` (the calling thread scans those it waits for), keeping
  // the key entries when `keepEntries`. `text` and `preparer` must outlive the scanner.
  // `dataEnd` is DataLength(text) under `rule`, when the caller knows it, else NoRecord:
  // a DOS text's Ctrl-Z is then found as the chunks are scanned, each looking through
  // its own bytes, as for a file.
  ChunkScanner(TaskPool& pool, std::string_view text, LineEndRule rule, const KeyPreparer& preparer,
               size_t chunkBytes, bool keepEntries, size_t dataEnd = NoRecord);
  // The same over the `size` bytes of `file`, each chunk read by position into a buffer
  // of its own with the bytes just before it and the rest of its last line; a DOS
  // file's Ctrl-Z is found as the chunks are read. A chunk that cannot be read holds its
  // ReadError. With `keepTexts` the kept records' carried parts are kept too, and no
  // location is too large. `file` must outlive the scanner.
  ChunkScanner(TaskPool& pool, File& file, uint64_t size, LineEndRule rule, const KeyPreparer& preparer,
               size_t chunkBytes, bool keepEntries, bool keepTexts = false);
  // Waits for the chunks still being scanned, and drops them.
  ~ChunkScanner() = default;
  ChunkScanner(const ChunkScanner&) = delete;
  ChunkScanner& operator=(const ChunkScanner&) = delete;

  // Chunk `index` once scanned, or null past the last chunk. Chunks are asked for in
  // order, each released before the next is asked for. Memory refused to a chunk's
  // scan, on whichever thread, is thrown here as std::bad_alloc.
  const ScannedChunk* Get(size_t index);
  void Release(size_t index);

 private:
  // A chunk and the buffers its scan reads into, kept from one chunk to a later one.
  struct Slot {
    ScannedChunk Chunk;
    std::unique_ptr<char[]> Window;  // a chunk read from the file
    std::unique_ptr<char[]> Block;   // the rest of a last line that runs past the window
  };
  // Counts along a chunk's records.
  struct Tally {
    uint32_t Kept = 0, Bytes = 0, Truncated = 0;
    uint64_t LineBytes = 0;
    size_t EntriesUsed = 0;
  };

  size_t Window(TaskPool& pool) const;
  // Hands chunks to the pool while fewer than the window are scanned or held.
  void ScanAhead();
  // Scans chunk `index` into `slot`, from the text or the file.
  void Scan(size_t index, Slot& slot) const;
  void ScanFromFile(size_t index, Slot& slot) const;
  // Readies a chunk's slot for a scan: its counts emptied, and room of its own for the
  // entries when the last chunk's were shared.
  void Reset(ScannedChunk& chunk) const;
  // One record more: the line at `start` of `length` characters, whose first ones (as
  // many as the preparer's record text takes) are `text`; when the texts are kept, the
  // first bytes of its whole text are `line`, and the rest, for a line that runs past
  // the window of `longLine`, is read from the file.
  void Add(ScannedChunk& chunk, uint64_t start, uint64_t length, std::string_view text, Tally& tally,
           InternalKey& key, std::string_view line = {}, Slot* longLine = nullptr) const;
  void KeepText(ScannedChunk& chunk, uint64_t start, uint64_t length, std::string_view line,
                Slot* longLine) const;
  void ScanWindow(Slot& slot, const char* window, uint64_t first, uint64_t last,
                  uint64_t begin, uint64_t end, uint64_t dataEnd) const;
  uint64_t LineEndPast(Slot& slot, uint64_t from) const;
  // The scan of a chunk of the text whose Ctrl-Z each chunk looks for.
  void ScanFindingDataEnd(size_t index, Slot& slot) const;

  std::string_view text_;
  File* file_ = nullptr;  // the chunks are read from here instead
  uint64_t fileSize_ = 0;
  size_t dataEnd_ = 0;  // a DOS file's first Ctrl-Z, or the end
  bool findsDataEnd_ = false;  // a DOS text's Ctrl-Z is for its chunks to find
  char lineEnd_;
  LineEndRule rule_;
  const KeyPreparer& preparer_;
  size_t chunkBytes_;
  bool keepEntries_;
  bool keepTexts_ = false;
  size_t chunks_ = 0;

  class RoomStore;
  // Entry room given up by those who shared it. Rooms still shared when the scanner goes
  // go back to the system when they are given up.
  struct RoomKeeper {
    std::shared_ptr<RoomStore> Store;
    ~RoomKeeper();
  };
  RoomKeeper rooms_;
  size_t next_ = 0;  // the next chunk to hand to the pool
  std::shared_ptr<Slot> taken_;  // the chunk the pass loop holds
  std::vector<std::shared_ptr<Slot>> spare_;  // released, for later chunks
  // Last, so that it goes first: its tasks use everything above.
  OrderedTasks<std::shared_ptr<Slot>> scans_;
};

}  // namespace qdx
