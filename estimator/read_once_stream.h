// A stream that can be read only once (a pipe, a FIFO, a terminal), given to a text
// reader as the file it reads. The reader looks ahead by position for the first line
// end when the first block holds none; those bytes are kept and given again by the reads
// that reach them, so that the stream's bytes are read once and in order. A read cut by
// a signal is tried again. Every byte the stream gave is counted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

namespace qdx {

class ReadOnceStream : public File {
 public:
  explicit ReadOnceStream(std::unique_ptr<File> stream) : stream_(std::move(stream)) {}

  ErrorCode Read(void* buffer, size_t count, size_t& moved) override;
  // Only at or after the position of the next Read (ESPIPE before it).
  ErrorCode ReadAt(uint64_t position, void* buffer, size_t count, size_t& moved) override;
  ErrorCode Write(const void* buffer, size_t count) override;
  // The bytes the stream has given so far.
  ErrorCode Size(uint64_t& size) override;
  // The stream's own, with the size as Size tells it.
  ErrorCode Status(FileStatus& status) override;
  ErrorCode Close() override { return stream_->Close(); }

  // Reads what is left of the stream, counting it: 0, or the failed read's error.
  ErrorCode ReadToEnd();
  uint64_t BytesSeen() const { return given_ + (ahead_.size() - aheadStart_); }

 private:
  // One read of the stream into `buffer`, tried again while a signal cuts it.
  ErrorCode ReadStream(char* buffer, size_t count, size_t& moved);
  // Reads one more block of the stream into the bytes kept ahead; `moved` 0 at its end.
  ErrorCode ReadAhead(size_t& moved);

  std::unique_ptr<File> stream_;
  // Bytes read from the stream that no Read has given yet, from ahead_[aheadStart_] on.
  std::vector<char> ahead_;
  size_t aheadStart_ = 0;
  uint64_t given_ = 0;  // bytes given by Read: the position of ahead_[aheadStart_]
};

}  // namespace qdx
