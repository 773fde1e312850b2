/*
 * Gives a one-pass stream the positioned reads of a file. ReadAt pulls blocks into ahead_ without
 * moving the read position, and Read hands those bytes out before it touches the stream again.
 * given_ and the unread part of ahead_ together make the byte count.
 */
#include "estimator/read_once_stream.h"

#include <algorithm>
#include <cstring>

namespace qdx {

namespace {

constexpr size_t AheadBlockBytes = size_t{64} << 10;

}  // namespace

ErrorCode ReadOnceStream::ReadStream(char* buffer, size_t count, size_t& moved) {
  ErrorCode code = 0;
  do {
    moved = 0;
    code = stream_->Read(buffer, count, moved);
  } while (code == EINTR);
  return code;
}

ErrorCode ReadOnceStream::ReadAhead(size_t& moved) {
  // Kept bytes are dropped only when all have been given, so an unread tail is never lost.
  if (aheadStart_ == ahead_.size()) {
    ahead_.clear();
    aheadStart_ = 0;
  }
  const size_t kept = ahead_.size();
  ahead_.resize(kept + AheadBlockBytes);
  ErrorCode code = ReadStream(ahead_.data() + kept, AheadBlockBytes, moved);
  ahead_.resize(kept + moved);
  return code;
}

ErrorCode ReadOnceStream::Read(void* buffer, size_t count, size_t& moved) {
  moved = 0;
  const size_t kept = ahead_.size() - aheadStart_;
  if (kept == 0) {
    ErrorCode code = ReadStream(static_cast<char*>(buffer), count, moved);
    given_ += moved;
    return code;
  }
  // May give fewer than count: the stream is not read to fill the rest.
  moved = std::min(count, kept);
  std::memcpy(buffer, ahead_.data() + aheadStart_, moved);
  aheadStart_ += moved;
  given_ += moved;
  return 0;
}

ErrorCode ReadOnceStream::ReadAt(uint64_t position, void* buffer, size_t count, size_t& moved) {
  moved = 0;
  if (position < given_) return ESPIPE;
  // With given_ 100 and 50 bytes kept, 40 bytes at 120 give offset 20 and need 60 kept, so another
  // block is read. If the stream has ended, moved is 30.
  const uint64_t offset = position - given_;
  // Read ahead until the kept bytes hold all that is asked, or the stream ends.
  while (ahead_.size() - aheadStart_ < offset + count) {
    size_t read = 0;
    if (ErrorCode code = ReadAhead(read); code != 0) return code;
    if (read == 0) break;
  }
  if (ahead_.size() - aheadStart_ <= offset) return 0;
  const size_t from = aheadStart_ + static_cast<size_t>(offset);
  moved = std::min(count, ahead_.size() - from);
  std::memcpy(buffer, ahead_.data() + from, moved);
  return 0;
}

ErrorCode ReadOnceStream::Write(const void*, size_t) { return EBADF; }

ErrorCode ReadOnceStream::Size(uint64_t& size) {
  size = BytesSeen();
  return 0;
}

ErrorCode ReadOnceStream::Status(FileStatus& status) {
  ErrorCode code = stream_->Status(status);
  status.Size = BytesSeen();
  return code;
}

ErrorCode ReadOnceStream::ReadToEnd() {
  std::vector<char> block(AheadBlockBytes);
  while (true) {
    size_t moved = 0;
    if (ErrorCode code = ReadStream(block.data(), block.size(), moved); code != 0) return code;
    if (moved == 0) return 0;
    // The bytes are dropped and only counted, so given_ no longer marks a position: call this
    // after the last Read or ReadAt.
    given_ += moved;
  }
}

}  // namespace qdx
