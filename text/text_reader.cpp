#include "text/text_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qdx {

namespace {

// The first carriage return in [begin, end), or end.
const char* FindCarriageReturn(const char* begin, const char* end) {
  const void* found = std::memchr(begin, CarriageReturn, static_cast<size_t>(end - begin));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

}  // namespace

TextReader::TextReader(File& file) : file_(file) {}

bool TextReader::Fill() {
  if (eof_ || error_ != 0) return false;
  bufferStart_ += filled_;
  position_ = 0;
  filled_ = 0;
  size_t moved = 0;
  ErrorCode code = file_.Read(buffer_, sizeof buffer_, moved);
  if (code != 0) {
    error_ = code;
    return false;
  }
  if (moved == 0) {
    eof_ = true;
    return false;
  }
  filled_ = moved;
  // Ctrl-Z ends the file: nothing after the first one in the buffer is ever read, so the
  // lines are searched for carriage returns only, up to it.
  const void* ctrlZ = std::memchr(buffer_, CtrlZ, filled_);
  dataEnd_ = ctrlZ != nullptr ? static_cast<size_t>(static_cast<const char*>(ctrlZ) - buffer_) : filled_;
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
  fullLength_ = 0;
  if (error_ != 0) return error_;
  lineStart_ = bufferStart_ + position_;
  size_t copied = 0;  // characters kept in line_
  bool inLineStore = false;
  while (true) {
    if (position_ >= filled_ && !Fill()) break;
    const char* begin = buffer_ + position_;
    const char* end = buffer_ + filled_;
    // The stop is a carriage return, the Ctrl-Z at dataEnd_, or the buffer's end.
    const char* stop = FindCarriageReturn(begin, buffer_ + dataEnd_);
    size_t run = static_cast<size_t>(stop - begin);
    // The line is given in place when it ends inside the buffer and no refill can come
    // before the caller reads it: not even the look for a line feed after its carriage
    // return at the buffer's end.
    bool inPlace = !inLineStore && stop != end && (stop + 1 != end || *stop == CtrlZ);
    if (inPlace) {
      line = std::string_view(begin, std::min(run, MaxLineLength));
    } else {
      size_t taken = std::min(run, MaxLineLength - copied);
      std::memcpy(line_ + copied, begin, taken);
      copied += taken;
      inLineStore = true;
      line = std::string_view(line_, copied);
    }
    fullLength_ += run;
    position_ += run;
    if (stop == end) continue;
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
