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

ErrorCode ChunkedWriter::Flush() {
  if (error_ != 0 || used_ == 0) return error_;
  error_ = file_.Write(buffer_.data(), used_);
  if (error_ == 0) written_ += used_;
  used_ = 0;
  return error_;
}

}  // namespace qdx
