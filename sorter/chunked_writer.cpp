#include "sorter/chunked_writer.h"

#include <cstring>

namespace qdx {

ChunkedWriter::ChunkedWriter(File& file, size_t capacity)
    : file_(file), buffer_(capacity), capacity_(capacity) {}

ErrorCode ChunkedWriter::AppendSlowly(const void* bytes, size_t count) {
  if (error_ != 0) return error_;
  if (count > capacity_ - used_) {
    if (Flush() != 0) return error_;
    // A piece as large as the whole buffer goes out directly.
    if (count >= capacity_) {
      error_ = file_.Write(bytes, count);
      if (error_ == 0) written_ += count;
      return error_;
    }
  }
  std::memcpy(buffer_.data() + used_, bytes, count);
  used_ += count;
  return 0;
}

// The pieces from `run` up to `offset` are those Append would have copied into the
// buffer since its last write: they are copied at once when the buffer is written, or
// at the end.
ErrorCode ChunkedWriter::AppendRecords(const uint8_t* bytes, const uint32_t* lengths, size_t count,
                                       size_t lineEnd, size_t& appended) {
  appended = 0;
  if (error_ != 0) return error_;
  size_t run = 0, offset = 0;
  auto copyRun = [&] {
    if (offset > run) std::memcpy(buffer_.data() + used_, bytes + run, offset - run);
    used_ += offset - run;
    run = offset;
  };
  // One piece more, placed as Append places it.
  auto place = [&](size_t piece) -> bool {
    if (piece > capacity_ - used_ - (offset - run)) {
      copyRun();
      if (Flush() != 0) return false;
      if (piece >= capacity_) {
        error_ = file_.Write(bytes + offset, piece);
        if (error_ != 0) return false;
        written_ += piece;
        offset += piece;
        run = offset;
        return true;
      }
    }
    offset += piece;
    return true;
  };
  for (size_t i = 0; i < count; ++i) {
    const size_t text = lengths[i] - lineEnd;
    if (!place(text) || (lineEnd > 0 && !place(lineEnd))) return error_;
    appended = i + 1;
  }
  copyRun();
  return 0;
}

ErrorCode ChunkedWriter::Flush() {
  if (error_ != 0 || used_ == 0) return error_;
  error_ = file_.Write(buffer_.data(), used_);
  if (error_ == 0) written_ += used_;
  used_ = 0;
  return error_;
}

}  // namespace qdx
