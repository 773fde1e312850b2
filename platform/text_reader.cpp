/*
 * Splits a File into lines ended by a carriage return, through one buffer that Fill reloads once
 * position_ reaches filled_. End of file and the first error are kept, so no read follows either.
 * At the end ReadLine gives an empty line and 0; AtEnd tells this from a blank line.
 */
#include "platform/text_reader.h"

#include <algorithm>

namespace qdx {

TextReader::TextReader(File& file) : file_(file) {}

bool TextReader::Fill() {
  if (eof_ || error_ != 0) return false;
  // Must come before filled_ is cleared, or lineStart_ would miss the bytes of the block just
  // used.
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
  return true;
}

int TextReader::Peek() {
  if (position_ >= filled_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[position_]);
}

int TextReader::Take() {
  int c = Peek();
  if (c >= 0) ++position_;
  return c;
}

bool TextReader::AtEnd() {
  int c = Peek();
  return c < 0 || c == static_cast<unsigned char>(CtrlZ);
}

ErrorCode TextReader::ReadLine(std::string& line) {
  line.clear();
  fullLength_ = 0;
  if (error_ != 0) return error_;
  lineStart_ = bufferStart_ + position_;
  while (true) {
    // Scan the buffered bytes for the line's end without a call per byte.
    if (position_ >= filled_ && !Fill()) break;
    const char* begin = buffer_ + position_;
    const char* end = buffer_ + filled_;
    const char* stop = begin;
    while (stop != end && *stop != CarriageReturn && *stop != CtrlZ) ++stop;
    size_t run = static_cast<size_t>(stop - begin);
    // Bytes beyond MaxLineLength are dropped from the line but still counted in fullLength_.
    if (line.size() < MaxLineLength) {
      line.append(begin, std::min(run, MaxLineLength - line.size()));
    }
    fullLength_ += run;
    position_ += run;
    if (stop == end) continue;
    if (*stop == CtrlZ) break;  // Ctrl-Z ends the file; it stays unread
    ++position_;                // the carriage return
    // Peek may refill the buffer, so a CR LF pair split between two blocks still ends one line.
    if (Peek() == static_cast<unsigned char>(LineFeed)) ++position_;
    break;
  }
  return error_;
}

}  // namespace qdx
