#include "phases/chunk_scan.h"

#include <algorithm>
#include <cstring>
#include <system_error>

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

ChunkScanner::ChunkScanner(std::string_view text, LineEndRule rule, const KeyPreparer& preparer,
                           unsigned threads, size_t chunkBytes, bool keepEntries, size_t dataEnd)
    : text_(text),
      dataEnd_(dataEnd != NoRecord ? std::min(dataEnd, text.size()) : DataLength(text.data(), text.size())),
      lineEnd_(LineEndByte(rule)),
      rule_(rule), preparer_(preparer), chunkBytes_(std::max<size_t>(chunkBytes, 1)),
      keepEntries_(keepEntries) {
  chunks_ = (dataEnd_ + chunkBytes_ - 1) / chunkBytes_;
  // A few chunks beyond one for each thread: the pass loop takes them while the next
  // ones are scanned, and no more than these are held at once.
  slotCount_ = std::min<size_t>(std::max<size_t>(chunks_, 1), std::min<size_t>(threads, 8) + 2);
  slots_ = std::make_unique<Slot[]>(slotCount_);
  // No more threads than chunks the slots hold at once.
  const unsigned workers = static_cast<unsigned>(std::min({size_t{threads}, chunks_, slotCount_}));
  // A thread the system will not start leaves its chunks to the others, and to this
  // one, which scans a chunk it waits for when no other has taken it.
  try {
    for (unsigned worker = 1; worker < workers; ++worker) workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
  }
}

ChunkScanner::~ChunkScanner() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

size_t ChunkScanner::AfterLineEnd(size_t lineEnd) const {
  // A DOS line feed right after the carriage return belongs to the line end.
  if (rule_ == LineEndRule::Dos && lineEnd + 1 < text_.size() && text_[lineEnd + 1] == LineFeed) {
    return lineEnd + 2;
  }
  return lineEnd + 1;
}

// Every line end byte before the data's end ends one line, and the next line begins one
// or two bytes after it: the first line beginning at or after `from` follows the first
// line end byte whose next line does, and that byte lies at most two before `from`.
size_t ChunkScanner::FirstLineStart(size_t from) const {
  if (from == 0) return 0;
  size_t at = from >= 2 ? from - 2 : 0;
  while (at < dataEnd_) {
    const void* found = std::memchr(text_.data() + at, lineEnd_, dataEnd_ - at);
    if (found == nullptr) return dataEnd_;
    const size_t lineEnd = static_cast<size_t>(static_cast<const char*>(found) - text_.data());
    const size_t next = AfterLineEnd(lineEnd);
    if (next >= from) return next;
    at = lineEnd + 1;
  }
  return dataEnd_;
}

void ChunkScanner::Scan(size_t index, ScannedChunk& chunk) const {
  const size_t begin = index * chunkBytes_;
  const size_t end = std::min(begin + chunkBytes_, dataEnd_);
  chunk.Records = 0;
  chunk.KeptBefore.assign(1, 0);
  chunk.BytesBefore.assign(1, 0);
  chunk.TruncatedBefore.assign(1, 0);
  chunk.entryStarts_.assign(1, 0);
  chunk.FirstBeyondLimit = NoRecord;
  chunk.BeyondLimitLocation = 0;
  chunk.FirstNotLoaded = NoRecord;
  chunk.Figures = RecordFigures{};
  RecordFigures& figures = chunk.Figures;
  uint32_t kept = 0, bytes = 0, truncated = 0;
  size_t entriesUsed = 0;
  InternalKey key;
  for (size_t start = FirstLineStart(begin); start < end;) {
    const void* found = std::memchr(text_.data() + start, lineEnd_, dataEnd_ - start);
    const size_t lineEnd =
        found ? static_cast<size_t>(static_cast<const char*>(found) - text_.data()) : dataEnd_;
    const size_t length = lineEnd - start;
    const std::string_view record = text_.substr(start, std::min(length, MaxLineLength));
    const KeyOutcome outcome = preparer_.BuildRecordKey(record, key);
    const size_t number = chunk.Records++;
    const bool isKept = outcome == KeyOutcome::KeyBuilt || outcome == KeyOutcome::KeyTruncated ||
                        outcome == KeyOutcome::KeyEmptyKept;
    figures.Count(static_cast<int64_t>(length), outcome, isKept ? key.Length : 0);
    if (outcome == KeyOutcome::NotLoaded && chunk.FirstNotLoaded == NoRecord) {
      chunk.FirstNotLoaded = number;
    }
    if (isKept) {
      if (start > static_cast<uint64_t>(LargestRecordLocation) && chunk.FirstBeyondLimit == NoRecord) {
        chunk.FirstBeyondLimit = number;
        chunk.BeyondLimitLocation = start;
      }
      if (keepEntries_) {
        if (chunk.entriesCapacity_ - entriesUsed < static_cast<size_t>(LargestEntrySize)) {
          // Kept from one chunk to the next in its slot: grown a few times, then never.
          const size_t capacity = std::max<size_t>(2 * chunk.entriesCapacity_, 64 * 1024);
          auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
          if (entriesUsed > 0) std::memcpy(grown.get(), chunk.entries_.get(), entriesUsed);
          chunk.entries_ = std::move(grown);
          chunk.entriesCapacity_ = capacity;
        }
        // A location past the limit is never stored: the run ends at that record.
        entriesUsed += EncodeKeyEntry(chunk.entries_.get() + entriesUsed,
                                      static_cast<int32_t>(start & 0x7FFFFFFF), key.Bytes, key.Length);
        chunk.entryStarts_.push_back(static_cast<uint32_t>(entriesUsed));
      }
      ++kept;
      bytes += key.Length + static_cast<uint32_t>(KeyEntryOverhead);
      if (outcome == KeyOutcome::KeyTruncated) ++truncated;
    }
    chunk.KeptBefore.push_back(kept);
    chunk.BytesBefore.push_back(bytes);
    chunk.TruncatedBefore.push_back(truncated);
    start = found ? AfterLineEnd(lineEnd) : dataEnd_;
  }
}

bool ChunkScanner::ScanNext(std::unique_lock<std::mutex>& lock) {
  if (next_ >= chunks_ || next_ >= released_ + slotCount_) return false;
  const size_t index = next_++;
  Slot& slot = slots_[index % slotCount_];
  lock.unlock();
  Scan(index, slot.Chunk);
  lock.lock();
  slot.Scanned = index;
  scanned_.notify_one();  // only the pass loop waits for a chunk
  return true;
}

void ChunkScanner::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!ScanNext(lock)) work_.wait(lock);
  }
}

const ScannedChunk* ChunkScanner::Get(size_t index) {
  if (index >= chunks_) return nullptr;
  Slot& slot = slots_[index % slotCount_];
  std::unique_lock<std::mutex> lock(mutex_);
  // This thread scans the chunk itself when no other has taken it yet, never one
  // further on: that would keep it from the chunk it waits for.
  while (slot.Scanned != index) {
    if (next_ != index || !ScanNext(lock)) scanned_.wait(lock);
  }
  return &slot.Chunk;
}

void ChunkScanner::Release(size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = std::max(released_, index + 1);
  }
  work_.notify_one();  // one slot more: one chunk more to scan
}

}  // namespace qdx
