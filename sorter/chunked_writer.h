// Writes gathered into large ones, for the run files and the output file alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace qdx {

// Gathers small writes into large ones, since File is unbuffered. A failure is
// reported by the Append or Flush whose write failed, and by every call after it.
class ChunkedWriter {
 public:
  static constexpr size_t DefaultCapacity = 256 * 1024;
  explicit ChunkedWriter(File& file, size_t capacity = DefaultCapacity);

  // Inline for the common case: the sorter appends one small piece per entry or record.
  ErrorCode Append(const void* bytes, size_t count) {
    if (count > capacity_ - used_ || error_ != 0) return AppendSlowly(bytes, count);
    std::memcpy(buffer_.data() + used_, bytes, count);
    used_ += count;
    return 0;
  }
  // The `count` records at `bytes`, back to back, of lengths[0..count-1] bytes each, as
  // many Appends would place them: each record's text, then its last `lineEnd` bytes as
  // a piece of their own, so the file takes the same writes; the pieces are copied in
  // runs, not one by one. `appended` is the records placed whole before a failure.
  ErrorCode AppendRecords(const uint8_t* bytes, const uint32_t* lengths, size_t count, size_t lineEnd,
                          size_t& appended);
  ErrorCode Flush();
  // The bytes the file has taken so far; what a failed write leaves out comes after them.
  uint64_t Written() const { return written_; }

 private:
  ErrorCode AppendSlowly(const void* bytes, size_t count);

  File& file_;
  std::vector<uint8_t> buffer_;
  size_t capacity_;
  size_t used_ = 0;
  uint64_t written_ = 0;
  ErrorCode error_ = 0;
};

}  // namespace qdx
