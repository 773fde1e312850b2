#include "text/text_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qdx {

// Large enough that a fill is rare next to the lines it holds.
constexpr size_t BufferSize = 64 * 1024;

TextReader::TextReader(File& file)
    : file_(file),
      buffer_(std::make_unique_for_overwrite<char[]>(BufferSize + MaxLineLength)),
      line_(buffer_.get() + BufferSize) {}

bool TextReader::Fill() {
  if (eof_ || error_ != 0) return false;
  bufferStart_ += filled_;
  position_ = 0;
  filled_ = 0;
  size_t moved = 0;
  ErrorCode code = file_.Read(buffer_.get(), BufferSize, moved);
  if (code != 0) {
    error_ = code;
    return false;
  }
  if (moved == 0) {
    eof_ = true;
    return false;
  }
  filled_ = moved;
  return true;
}

int TextReader::Peek() {
  if (position_ >= filled_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[position_]);
}

bool TextReader::AtEnd() {
  int c = Peek();
  return c < 0 || c == static_cast<unsigned char>(CtrlZ);
}

ErrorCode TextReader::ReadLine(std::string& line) {
  std::string_view view;
  ErrorCode code = ReadLine(view);
  line.assign(view);
  return code;
}

ErrorCode TextReader::ReadLine(std::string_view& line) {
  line = {};
  if (error_ != 0) return error_;
  lineStart_ = bufferStart_ + position_;
  size_t copied = 0;  // characters kept in line_
  bool inLineStore = false;
  while (true) {
    if (position_ >= filled_ && !Fill()) break;
    const char* begin = buffer_.get() + position_;
    const char* end = buffer_.get() + filled_;
    // The stop is a carriage return, a Ctrl-Z, or the buffer's end.
    bool ended = false;
    size_t run = RecordTextLength(begin, filled_ - position_, ended);
    const char* stop = begin + run;
    // The line is given in place when it ends inside the buffer and no refill can come
    // before the caller reads it: not even the look for a line feed after its carriage
    // return at the buffer's end.
    bool inPlace = !inLineStore && ended && (stop + 1 != end || *stop == CtrlZ);
    if (inPlace) {
      line = std::string_view(begin, std::min(run, MaxLineLength));
    } else {
      size_t taken = std::min(run, MaxLineLength - copied);
      std::memcpy(line_ + copied, begin, taken);
      copied += taken;
      inLineStore = true;
      line = std::string_view(line_, copied);
    }
    position_ += run;
    if (!ended) continue;
    if (*stop == CtrlZ) break;  // Ctrl-Z ends the file; it stays unread
    ++position_;                // the carriage return
    // The line is whole now: a failure while looking for its line feed belongs to the
    // next read, not to this line.
    if (Peek() == static_cast<unsigned char>(LineFeed)) ++position_;
    return 0;
  }
  return error_;
}

}  // namespace qdx
