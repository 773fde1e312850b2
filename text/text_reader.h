// Reads a file of bytes as the system's text lines: a carriage return ends a line, a
// line feed right after it belongs to the line end, a bare line feed is an ordinary
// character, and Ctrl-Z ends the file. A line is taken as at most its first 255
// characters; the rest of it is skipped.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qdx {

constexpr size_t MaxLineLength = 255;
constexpr char CarriageReturn = '\x0D';
constexpr char LineFeed = '\x0A';
constexpr char CtrlZ = '\x1A';

// The length of the record text at the start of the `count` bytes at `bytes`: up to its
// carriage return or a Ctrl-Z, which ends the file, else all of them. `ended` tells
// whether the text stopped at one of those; if not, it may go on past `count`.
inline size_t RecordTextLength(const char* bytes, size_t count, bool& ended) {
  const void* carriageReturn = std::memchr(bytes, CarriageReturn, count);
  size_t length = carriageReturn ? static_cast<size_t>(static_cast<const char*>(carriageReturn) - bytes) : count;
  const void* ctrlZ = std::memchr(bytes, CtrlZ, length);
  if (ctrlZ) length = static_cast<size_t>(static_cast<const char*>(ctrlZ) - bytes);
  ended = length < count;
  return length;
}

class TextReader {
 public:
  explicit TextReader(File& file);

  // True at the physical end of the file or when the next character is Ctrl-Z. A read
  // error met while looking ahead is kept and returned by Error() and by the next
  // ReadLine; AtEnd() then answers true.
  bool AtEnd();

  // Reads the next line into `line` (at most 255 characters) and moves past its line
  // end. Returns 0 or the error number of the failed read.
  ErrorCode ReadLine(std::string& line);
  // The same, giving the line as a view of the reader's own storage without a copy where
  // it can: valid until the next call of AtEnd or ReadLine.
  ErrorCode ReadLine(std::string_view& line);

  // The byte offset in the file of the first character of the line last read.
  uint64_t LineStart() const { return lineStart_; }
  ErrorCode Error() const { return error_; }

 private:
  bool Fill();  // false at the end of the file or on error
  int Peek();   // the next byte, or -1 at the end or on error

  File& file_;
  ErrorCode error_ = 0;
  bool eof_ = false;
  uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  size_t position_ = 0;
  size_t filled_ = 0;
  uint64_t lineStart_ = 0;
  // One block: the buffer, then the line store for a line that runs across a refill.
  std::unique_ptr<char[]> buffer_;
  char* line_;
};

}  // namespace qdx
