#include "text/text_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace qdx {

namespace {

// Large enough that a fill is rare next to the lines it holds.
constexpr size_t BufferSize = 64 * 1024;

// Looked through in steps of this size, so that the search for the first of the three
// bytes goes little beyond it, however far the others lie.
constexpr size_t RuleStep = 4096;

// The rule that `count` bytes of a file settle: the first carriage return, line feed or
// Ctrl-Z among them decides (Unix for a line feed, DOS for the others); nothing when
// they hold none of the three.
std::optional<LineEndRule> RuleOfBytes(const char* bytes, size_t count) {
  for (size_t from = 0; from < count; from += RuleStep) {
    const char* step = bytes + from;
    size_t first = std::min(RuleStep, count - from);
    char decider = 0;
    // Each search stops where an earlier one found its byte.
    for (char byte : {LineFeed, CarriageReturn, CtrlZ}) {
      if (const void* found = std::memchr(step, byte, first)) {
        first = static_cast<size_t>(static_cast<const char*>(found) - step);
        decider = byte;
      }
    }
    if (decider != 0) return decider == LineFeed ? LineEndRule::Unix : LineEndRule::Dos;
  }
  return std::nullopt;
}

}  // namespace

TextReader::TextReader(File& file, size_t lineBytes)
    : file_(&file),
      lineBytes_(lineBytes),
      buffer_(std::make_unique_for_overwrite<char[]>(BufferSize + lineBytes)),
      line_(buffer_.get() + BufferSize) {}

TextReader::TextReader(std::string_view text, size_t lineBytes)
    : lineBytes_(lineBytes),
      whole_(text),
      buffer_(std::make_unique_for_overwrite<char[]>(lineBytes)),
      line_(buffer_.get()) {}

// The first line end decides, so the look beyond the first block is needed only for a
// first line longer than the block; it reads by position and leaves the reader's place
// in the file as it was.
void TextReader::DecideRule() {
  decided_ = true;
  std::optional<LineEndRule> rule = RuleOfBytes(block_, filled_);
  if (!rule && filled_ > 0 && file_ != nullptr) {
    std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(BufferSize);
    uint64_t at = filled_;
    while (!rule) {
      size_t moved = 0;
      ErrorCode code = file_->ReadAt(at, block.get(), BufferSize, moved);
      if (code != 0) error_ = code;
      if (code != 0 || moved == 0) break;
      rule = RuleOfBytes(block.get(), moved);
      at += moved;
    }
  }
  rule_ = rule.value_or(LineEndRule::Unix);
}

bool TextReader::Fill() {
  if (eof_ || error_ != 0) return false;
  bufferStart_ += filled_;
  position_ = 0;
  filled_ = 0;
  size_t moved = 0;
  if (file_ == nullptr) {
    // A file in memory is one block, handed over by the first fill.
    block_ = whole_.data();
    moved = whole_.size();
    whole_ = {};
  } else {
    block_ = buffer_.get();
    ErrorCode code = file_->Read(buffer_.get(), BufferSize, moved);
    if (code != 0) {
      error_ = code;
      return false;
    }
  }
  filled_ = moved;
  if (!decided_) DecideRule();
  dataEnd_ = DataLength(block_, filled_, rule_);
  if (error_ != 0) return false;
  if (moved == 0) {
    eof_ = true;
    return false;
  }
  return true;
}

int TextReader::Peek() {
  if (position_ >= filled_ && !Fill()) return -1;
  return static_cast<unsigned char>(block_[position_]);
}

bool TextReader::AtEnd() {
  int c = Peek();
  return c < 0 || (rule_ == LineEndRule::Dos && c == static_cast<unsigned char>(CtrlZ));
}

LineEndRule TextReader::Rule() {
  if (!decided_) Peek();
  return rule_;
}

ErrorCode TextReader::ReadLine(std::string& line) {
  std::string_view view;
  ErrorCode code = ReadLine(view);
  line.assign(view);
  return code;
}

ErrorCode TextReader::ReadLine(std::string_view& line) {
  line = {};
  lineLength_ = 0;
  if (error_ != 0) return error_;
  lineStart_ = bufferStart_ + position_;
  size_t copied = 0;  // characters kept in line_
  bool inLineStore = false;
  while (true) {
    if (position_ >= filled_ && !Fill()) break;
    const char* begin = block_ + position_;
    const char* end = block_ + filled_;
    // The stop is the line end byte, a DOS file's Ctrl-Z, or the buffer's end.
    bool atLineEnd = false;
    size_t run = RecordTextLength(begin, dataEnd_ - position_, rule_, atLineEnd);
    const char* stop = begin + run;
    const bool ended = atLineEnd || dataEnd_ < filled_;
    lineLength_ += run;
    // Only a DOS carriage return looks at the byte after it, for its line feed.
    bool looksAhead = ended && *stop == CarriageReturn;
    // The line is given in place when it ends inside the buffer and no refill can come
    // before the caller reads it: not even the look for a line feed after its carriage
    // return at the buffer's end.
    bool inPlace = !inLineStore && ended && (stop + 1 != end || !looksAhead);
    if (inPlace) {
      line = std::string_view(begin, std::min(run, lineBytes_));
    } else {
      size_t taken = std::min(run, lineBytes_ - copied);
      std::memcpy(line_ + copied, begin, taken);
      copied += taken;
      inLineStore = true;
      line = std::string_view(line_, copied);
    }
    position_ += run;
    if (!ended) continue;
    if (!atLineEnd) break;  // a Ctrl-Z ends a DOS file's data; it stays unread
    ++position_;                // the line end byte
    // The line is whole now: a failure while looking for its line feed belongs to the
    // next read, not to this line.
    if (looksAhead && Peek() == static_cast<unsigned char>(LineFeed)) ++position_;
    return 0;
  }
  return error_;
}

}  // namespace qdx
