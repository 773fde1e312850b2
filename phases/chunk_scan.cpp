#include "phases/chunk_scan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/key_entry.h"

namespace qdx {

void RecordFigures::Count(int64_t lineLength, KeyOutcome outcome, int16_t keyLength) {
  MinLineLength = std::min(MinLineLength, lineLength);
  MaxLineLength = std::max(MaxLineLength, lineLength);
  if (outcome == KeyOutcome::KeyEmptyKept || outcome == KeyOutcome::KeyEmptyDiscarded) ++NullKeyRecords;
  if (outcome == KeyOutcome::KeyEmptyDiscarded || outcome == KeyOutcome::NotLoaded) return;
  KeptLineLength += lineLength;
  MinKeyLength = std::min(MinKeyLength, keyLength);
  MaxKeyLength = std::max(MaxKeyLength, keyLength);
  TotalKeyLength += keyLength;
}

void RecordFigures::Add(const RecordFigures& other) {
  MinLineLength = std::min(MinLineLength, other.MinLineLength);
  MaxLineLength = std::max(MaxLineLength, other.MaxLineLength);
  NullKeyRecords += other.NullKeyRecords;
  KeptLineLength += other.KeptLineLength;
  MinKeyLength = std::min(MinKeyLength, other.MinKeyLength);
  MaxKeyLength = std::max(MaxKeyLength, other.MaxKeyLength);
  TotalKeyLength += other.TotalKeyLength;
}

// Entry room that a chunk's sharers have given up, kept for the scans to come. The
// last sharer of a room may be on any thread.
class ChunkScanner::RoomStore : public std::enable_shared_from_this<RoomStore> {
 public:
  using Room = ScannedChunk::EntryRoom;
  // Room for a chunk's entries, one given up if there is one, else a new one of at least
  // `least` bytes; shared, it comes back here once its last holder lets it go.
  std::shared_ptr<Room> Take(size_t least) {
    std::unique_ptr<Room> room;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        room = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (!room) {
      room = std::make_unique<Room>();
      // As large as the largest grown so far, which the chunks to come are likely to
      // need, and at least `least`: only the pages written are had from the system.
      Grow(*room, std::max(largest_.load(std::memory_order_relaxed), least), 0);
    }
    std::shared_ptr<RoomStore> store = shared_from_this();
    return std::shared_ptr<Room>(room.release(), [store](Room* given) { store->Put(given); });
  }

  // `room` made `capacity` bytes large, its first `used` bytes kept.
  void Grow(Room& room, size_t capacity, size_t used) {
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (used > 0) std::memcpy(grown.get(), room.Block.get(), used);
    room.Block = std::move(grown);
    room.Capacity = capacity;
    size_t largest = largest_.load(std::memory_order_relaxed);
    while (largest < capacity && !largest_.compare_exchange_weak(largest, capacity, std::memory_order_relaxed)) {
    }
  }

  // No more chunks are to be scanned: the rooms kept go back to the system, and so does
  // every room given up from now on.
  void StopKeeping() {
    std::vector<std::unique_ptr<Room>> kept;
    std::lock_guard<std::mutex> lock(mutex_);
    keeping_ = false;
    kept.swap(free_);
  }

 private:
  void Put(Room* given) {
    std::unique_ptr<Room> room(given);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!keeping_) return;
    try {
      free_.push_back(std::move(room));
    } catch (const std::bad_alloc&) {
      // Not kept: it goes back to the system.
    }
  }

  std::mutex mutex_;
  bool keeping_ = true;
  std::vector<std::unique_ptr<Room>> free_;
  std::atomic<size_t> largest_{0};
};

size_t ScanChunkBytesFor(std::string_view text, char lineEnd) {
  const size_t looked = std::min(text.size(), DefaultScanChunkBytes);
  size_t lines = 0;
  for (const char* at = text.data(); looked > 0;) {
    const void* found = std::memchr(at, lineEnd, static_cast<size_t>(text.data() + looked - at));
    if (found == nullptr) break;
    ++lines;
    at = static_cast<const char*>(found) + 1;
  }
  // The lines of a whole default chunk, as the looked-at part holds them.
  if (looked > 0) lines = lines * DefaultScanChunkBytes / looked;
  size_t chunk = DefaultScanChunkBytes;
  while (chunk > SmallestScanChunkBytes && lines * chunk / DefaultScanChunkBytes > MostScanChunkLines) chunk /= 2;
  return chunk;
}

ChunkScanner::RoomKeeper::~RoomKeeper() {
  if (Store) Store->StopKeeping();
}

ChunkScanner::ChunkScanner(TaskPool& pool, std::string_view text, LineEndRule rule,
                           const KeyPreparer& preparer, size_t chunkBytes, bool keepEntries, size_t dataEnd)
    : text_(text),
      dataEnd_(dataEnd != NoRecord ? std::min(dataEnd, text.size()) : text.size()),
      findsDataEnd_(dataEnd == NoRecord && rule == LineEndRule::Dos),
      lineEnd_(LineEndByte(rule)),
      rule_(rule), preparer_(preparer), chunkBytes_(std::max<size_t>(chunkBytes, 1)),
      keepEntries_(keepEntries), chunks_((dataEnd_ + chunkBytes_ - 1) / chunkBytes_),
      rooms_{std::make_shared<RoomStore>()}, scans_(pool, Window(pool)) {}

ChunkScanner::ChunkScanner(TaskPool& pool, File& file, uint64_t size, LineEndRule rule,
                           const KeyPreparer& preparer, size_t chunkBytes, bool keepEntries, bool keepTexts)
    : file_(&file), fileSize_(size), dataEnd_(static_cast<size_t>(size)), lineEnd_(LineEndByte(rule)),
      rule_(rule), preparer_(preparer), chunkBytes_(std::max<size_t>(chunkBytes, 1)),
      keepEntries_(keepEntries), keepTexts_(keepTexts), chunks_(static_cast<size_t>((size + chunkBytes_ - 1) / chunkBytes_)),
      rooms_{std::make_shared<RoomStore>()}, scans_(pool, Window(pool)) {}

// The chunks scanned or held at once: a few beyond one for each thread wanted, so that
// the pass loop takes one while the next ones are scanned. Sized by the threads wanted,
// not those started, so that the scan is cut alike however many start.
size_t ChunkScanner::Window(TaskPool& pool) const {
  const size_t threads = keepEntries_ ? MostThreadsScanningAhead : MostThreadsCounting;
  const size_t ahead = std::min<size_t>(pool.WantedThreads(), threads) + ChunksAheadOfTheThreads;
  return std::min(std::max<size_t>(chunks_, 1), ahead);
}

void ChunkScanner::ScanAhead() {
  const size_t held = taken_ ? 1 : 0;
  while (next_ < chunks_ && scans_.InFlight() + held < scans_.Window()) {
    std::shared_ptr<Slot> slot;
    if (spare_.empty()) {
      slot = std::make_shared<Slot>();
    } else {
      slot = std::move(spare_.back());
      spare_.pop_back();
    }
    const size_t index = next_;
    scans_.Add([this, index, slot] {
      Scan(index, *slot);
      return slot;
    });
    ++next_;
  }
}

const ScannedChunk* ChunkScanner::Get(size_t index) {
  if (index >= chunks_) return nullptr;
  ScanAhead();
  taken_ = scans_.Take();
  return &taken_->Chunk;
}

void ChunkScanner::Release(size_t) {
  if (taken_) spare_.push_back(std::move(taken_));
  ScanAhead();  // one chunk more to scan while the pass loop goes on
}

void ChunkScanner::Reset(ScannedChunk& chunk) const {
  if (keepEntries_ && (!chunk.entries_ || chunk.entriesShared_)) {
    chunk.entries_.reset();
    chunk.entriesShared_ = false;
    // Entries of four times the chunk's bytes: keys of several levels.
    chunk.entries_ = rooms_.Store->Take(4 * chunkBytes_ + static_cast<size_t>(LargestEntrySize));
  }
  chunk.Records = 0;
  // Room at once for the records of a chunk of lines of eight bytes or more: the arrays
  // need not grow a step at a time, copying and faulting in pages as they go, while
  // every thread scans its first chunk.
  const size_t records = chunkBytes_ / 8 + 2;
  if (chunk.KeptBefore.capacity() < records) {
    chunk.KeptBefore.reserve(records);
    chunk.BytesBefore.reserve(records);
    chunk.TruncatedBefore.reserve(records);
    chunk.KeptLineBytesBefore.reserve(records);
    if (keepEntries_) {
      chunk.entryStarts_.reserve(records);
      chunk.packedKeys_.reserve(records);
    }
  }
  chunk.KeptBefore.assign(1, 0);
  chunk.BytesBefore.assign(1, 0);
  chunk.TruncatedBefore.assign(1, 0);
  chunk.KeptLineBytesBefore.assign(1, 0);
  chunk.entryStarts_.assign(1, 0);
  chunk.packedKeys_.clear();
  chunk.texts_.clear();
  chunk.textStarts_.assign(1, 0);
  chunk.FirstBeyondLimit = NoRecord;
  chunk.BeyondLimitLocation = 0;
  chunk.FirstNotLoaded = NoRecord;
  chunk.Figures = RecordFigures{};
  chunk.LeftOut = LeftOutTally{};
  chunk.DataEnds = false;
  chunk.DataEndsAt = 0;
  chunk.ReadError = 0;
}

void ChunkScanner::Add(ScannedChunk& chunk, uint64_t start, uint64_t length, std::string_view text,
                       Tally& tally, InternalKey& key, std::string_view line, Slot* longLine) const {
  std::string_view field;
  // Only the kept entries need the key's bytes; the counts need its length alone.
  uint8_t keyLength = 0;
  KeyOutcome outcome;
  if (keepEntries_) {
    outcome = preparer_.BuildRecordKey(text, key, field);
    keyLength = key.Length;
  } else {
    outcome = preparer_.MeasureRecordKey(text, keyLength, field);
  }
  const size_t number = chunk.Records++;
  if (preparer_.LeftOutWatch() != nullptr) {
    preparer_.NoteLeftOutOfField(field, static_cast<int64_t>(number) + 1, chunk.LeftOut);
  }
  const bool isKept = outcome == KeyOutcome::KeyBuilt || outcome == KeyOutcome::KeyTruncated ||
                      outcome == KeyOutcome::KeyEmptyKept;
  chunk.Figures.Count(static_cast<int64_t>(length), outcome, isKept ? keyLength : 0);
  if (outcome == KeyOutcome::NotLoaded && chunk.FirstNotLoaded == NoRecord) chunk.FirstNotLoaded = number;
  if (isKept) {
    if (!keepTexts_ && start > static_cast<uint64_t>(LargestRecordLocation) &&
        chunk.FirstBeyondLimit == NoRecord) {
      chunk.FirstBeyondLimit = number;
      chunk.BeyondLimitLocation = start;
    }
    if (keepEntries_) {
      ScannedChunk::EntryRoom& room = *chunk.entries_;
      if (room.Capacity - tally.EntriesUsed < static_cast<size_t>(LargestEntrySize)) {
        // Kept from one chunk to the next: grown a few times, then never.
        rooms_.Store->Grow(room, std::max<size_t>(2 * room.Capacity, 64 * 1024), tally.EntriesUsed);
      }
      // A location past the limit is never stored: the run ends at that record.
      tally.EntriesUsed += EncodeKeyEntry(room.Bytes() + tally.EntriesUsed,
                                          static_cast<int32_t>(start & 0x7FFFFFFF), key.Bytes, key.Length);
      chunk.entryStarts_.push_back(static_cast<uint32_t>(tally.EntriesUsed));
      chunk.packedKeys_.push_back(PackKey(key.Bytes, key.Length));
    }
    if (keepTexts_) KeepText(chunk, start, length, line, longLine);
    ++tally.Kept;
    tally.LineBytes += length;
    tally.Bytes += keyLength + static_cast<uint32_t>(KeyEntryOverhead);
    if (outcome == KeyOutcome::KeyTruncated) ++tally.Truncated;
  }
  chunk.KeptBefore.push_back(tally.Kept);
  chunk.BytesBefore.push_back(tally.Bytes);
  chunk.TruncatedBefore.push_back(tally.Truncated);
  chunk.KeptLineBytesBefore.push_back(tally.LineBytes);
}

// A kept record's carried part. A line that runs past the window is carried whole: the
// rest of it, past the bytes at hand, is read again now that the record is known to be
// kept.
void ChunkScanner::KeepText(ScannedChunk& chunk, uint64_t start, uint64_t length, std::string_view line,
                            Slot* longLine) const {
  if (length > UINT32_MAX) {
    chunk.ReadError = EFBIG;  // a carried text's length is four bytes
    return;
  }
  const size_t at = chunk.texts_.size();
  chunk.texts_.resize(at + CarriedPartHeader + static_cast<size_t>(length));
  uint8_t* part = chunk.texts_.data() + at;
  EncodeCarriedPartHeader(part, start, static_cast<uint32_t>(length));
  if (!line.empty()) std::memcpy(part + CarriedPartHeader, line.data(), line.size());
  if (longLine != nullptr && length > line.size()) {
    char* rest = reinterpret_cast<char*>(part + CarriedPartHeader + line.size());
    const size_t wanted = static_cast<size_t>(length - line.size());
    size_t moved = 0;
    chunk.ReadError = file_->ReadAt(start + line.size(), rest, wanted, moved);
    if (chunk.ReadError == 0 && moved < wanted) chunk.ReadError = EIO;  // the file shrank
  }
  chunk.textStarts_.push_back(chunk.texts_.size());
}

void ChunkScanner::Scan(size_t index, Slot& slot) const {
  if (file_ != nullptr) {
    ScanFromFile(index, slot);
    return;
  }
  if (findsDataEnd_) {
    ScanFindingDataEnd(index, slot);
    return;
  }
  Reset(slot.Chunk);
  const uint64_t begin = static_cast<uint64_t>(index) * chunkBytes_;
  ScanWindow(slot, text_.data(), 0, text_.size(), begin, std::min<uint64_t>(begin + chunkBytes_, dataEnd_),
             dataEnd_);
}

// The chunk's bytes are read with the two before it, which tell where its first line
// begins, and the record text's bytes and one more after it, which hold the record text
// of a last line that runs on and the byte after a carriage return at its end.
void ChunkScanner::ScanFromFile(size_t index, Slot& slot) const {
  ScannedChunk& chunk = slot.Chunk;
  Reset(chunk);
  constexpr size_t Before = 2;
  const size_t After = preparer_.RecordBytes() + 1;
  if (!slot.Window) slot.Window = std::make_unique_for_overwrite<char[]>(Before + chunkBytes_ + After);
  const uint64_t begin = static_cast<uint64_t>(index) * chunkBytes_;
  const uint64_t end = std::min<uint64_t>(begin + chunkBytes_, fileSize_);
  const uint64_t first = begin >= Before ? begin - Before : 0;  // the window's first byte
  const uint64_t last = std::min<uint64_t>(end + After, fileSize_);
  char* window = slot.Window.get();
  size_t moved = 0;
  chunk.ReadError = file_->ReadAt(first, window, static_cast<size_t>(last - first), moved);
  if (chunk.ReadError == 0 && moved < last - first) chunk.ReadError = EIO;  // the file shrank
  if (chunk.ReadError != 0) return;
  // In a DOS file a Ctrl-Z at or after the chunk's start ends the data there; one before
  // it ended the data in the chunk before.
  const uint64_t dataEnd =
      begin + DataLength(window + (begin - first), static_cast<size_t>(last - begin), rule_);
  ScanWindow(slot, window, first, last, begin, end, dataEnd);
}

// As a file's chunk is read (ScanFromFile): the chunk's bytes, the record text's bytes
// and one more after it make its window, in which a Ctrl-Z at or after the chunk's
// start ends the data; a last line that runs past the window is looked through on.
void ChunkScanner::ScanFindingDataEnd(size_t index, Slot& slot) const {
  Reset(slot.Chunk);
  const uint64_t size = text_.size();
  const uint64_t begin = static_cast<uint64_t>(index) * chunkBytes_;
  const uint64_t end = std::min<uint64_t>(begin + chunkBytes_, size);
  const uint64_t last = std::min<uint64_t>(end + preparer_.RecordBytes() + 1, size);
  const uint64_t dataEnd =
      begin + DataLength(text_.data() + begin, static_cast<size_t>(last - begin), rule_);
  ScanWindow(slot, text_.data(), 0, last, begin, end, dataEnd);
}

// Every line end byte before the data's end ends one line, and the next line begins one
// or two bytes after it: the first line beginning at or after the chunk's start follows
// the first line end byte whose next line does, and that byte lies at most two before
// it. The window holds the bytes [first, last) of the input; the data ends at dataEnd
// (a DOS file's Ctrl-Z in the window, or else past it unless the window reaches the
// input's end).
void ChunkScanner::ScanWindow(Slot& slot, const char* window, uint64_t first, uint64_t last,
                              uint64_t begin, uint64_t end, uint64_t dataEnd) const {
  ScannedChunk& chunk = slot.Chunk;
  const uint64_t size = file_ != nullptr ? fileSize_ : text_.size();
  const bool windowHoldsTheEnd = dataEnd < last || last == size;
  auto at = [&](uint64_t position) { return window + (position - first); };
  auto positionOf = [&](const void* byte) {
    return first + static_cast<uint64_t>(static_cast<const char*>(byte) - window);
  };
  // A DOS line feed right after the carriage return belongs to the line end.
  auto afterLineEnd = [&](uint64_t lineEnd) -> uint64_t {
    if (rule_ == LineEndRule::Dos && lineEnd + 1 < last && *at(lineEnd + 1) == LineFeed) return lineEnd + 2;
    return lineEnd + 1;
  };
  // A line after the window's last line end begins past the chunk.
  uint64_t start = begin;
  if (begin > 0) {
    start = last;
    for (uint64_t from = begin >= 2 ? begin - 2 : 0; from < dataEnd;) {
      const void* found = std::memchr(at(from), lineEnd_, static_cast<size_t>(dataEnd - from));
      if (found == nullptr) break;
      const uint64_t lineEnd = positionOf(found);
      if (afterLineEnd(lineEnd) >= begin) {
        start = afterLineEnd(lineEnd);
        break;
      }
      from = lineEnd + 1;
    }
  }
  Tally tally;
  InternalKey key;
  const uint64_t stop = std::min(end, dataEnd);
  const uint64_t recordBytes = preparer_.RecordBytes();
  while (start < stop) {
    const void* found = std::memchr(at(start), lineEnd_, static_cast<size_t>(dataEnd - start));
    uint64_t lineEnd = found ? positionOf(found) : dataEnd;
    if (found == nullptr && !windowHoldsTheEnd) lineEnd = LineEndPast(slot, last);
    if (chunk.ReadError != 0) return;
    const uint64_t length = lineEnd - start;
    std::string_view line;
    if (keepTexts_) line = std::string_view(at(start), static_cast<size_t>(std::min(lineEnd, last) - start));
    Add(chunk, start, length,
        std::string_view(at(start), static_cast<size_t>(std::min(length, recordBytes))), tally,
        key, line, lineEnd > last ? &slot : nullptr);
    if (chunk.ReadError != 0) return;
    if (found == nullptr) break;  // the next line, if any, begins past the chunk or the data
    start = afterLineEnd(lineEnd);
  }
  // A Ctrl-Z past the chunk's end is the next chunk's to find.
  if (dataEnd < end && !chunk.DataEnds) {
    chunk.DataEnds = true;
    chunk.DataEndsAt = dataEnd;
  }
}

// A last line that runs past the window is measured by reading on from `from` to its
// line end, a DOS file's Ctrl-Z or the end, without keeping what is read.
uint64_t ChunkScanner::LineEndPast(Slot& slot, uint64_t from) const {
  ScannedChunk& chunk = slot.Chunk;
  constexpr size_t BlockSize = 64 * 1024;
  // A text held whole is looked through in place, a file read block by block.
  const uint64_t size = file_ != nullptr ? fileSize_ : text_.size();
  if (file_ != nullptr && !slot.Block) slot.Block = std::make_unique_for_overwrite<char[]>(BlockSize);
  while (true) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(BlockSize, size - from));
    const char* block = slot.Block.get();
    if (file_ == nullptr) {
      block = text_.data() + from;
    } else {
      size_t got = 0;
      chunk.ReadError = file_->ReadAt(from, slot.Block.get(), wanted, got);
      if (chunk.ReadError == 0 && got < wanted) chunk.ReadError = EIO;
      if (chunk.ReadError != 0) return from;
    }
    const size_t data = DataLength(block, wanted, rule_);
    const void* inBlock = std::memchr(block, lineEnd_, data);
    if (inBlock != nullptr) {
      return from + static_cast<uint64_t>(static_cast<const char*>(inBlock) - block);
    }
    if (data < wanted || from + wanted >= size) {
      // The data ends within the line: no later chunk holds a record.
      chunk.DataEnds = true;
      chunk.DataEndsAt = from + data;
      return from + data;
    }
    from += wanted;
  }
}

}  // namespace qdx
