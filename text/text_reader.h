// Reads a file of bytes as the system's text lines. Lines end by one of two rules,
// decided once for the whole file by the first carriage return, line feed or Ctrl-Z in
// it, and by nothing after that byte:
// - a Unix text file (a line feed comes first): a line feed ends a line, one byte of
//   line end; a carriage return and a Ctrl-Z are ordinary characters of their line, and
//   the data runs to the file's physical end;
// - a DOS text file (a carriage return comes first, alone or before a line feed, or a
//   Ctrl-Z before any line end): a carriage return ends a line, a line feed right after
//   it belongs to the line end, a bare line feed is an ordinary character, and a Ctrl-Z
//   ends the file's data.
// A file with none of the three is one line, read under the Unix rule. So a single stray
// byte deep in a file never changes how the lines before and after it are read.
// A line is taken as at most its first 255 bytes (or as many as the reader is made to
// keep); the rest of it is skipped.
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

enum class LineEndRule : uint8_t {
  Dos,   // carriage return, with a line feed right after it belonging to the line end
  Unix,  // line feed
};

// The byte that ends a line under `rule`.
constexpr char LineEndByte(LineEndRule rule) { return rule == LineEndRule::Unix ? LineFeed : CarriageReturn; }
// The line end that the sorter writes after each record of a file of `rule`.
constexpr std::string_view WrittenLineEnd(LineEndRule rule) {
  return rule == LineEndRule::Unix ? std::string_view("\n") : std::string_view("\r\n");
}

// Where a record ends, for the reader and for the sorter's record copier alike: its
// text runs to the byte that ends its line under the file's rule, and never past the
// end of the file's data, which a Ctrl-Z ends in a DOS file.

// The length of the data among the `count` bytes at `bytes` of a file of `rule`: in a
// DOS file up to the first Ctrl-Z, else all of them. Readers find it once for each
// block they hold, not once a line.
inline size_t DataLength(const char* bytes, size_t count, LineEndRule rule) {
  if (count == 0 || rule != LineEndRule::Dos) return count;  // `bytes` may be null when empty
  const void* ctrlZ = std::memchr(bytes, CtrlZ, count);
  return ctrlZ ? static_cast<size_t>(static_cast<const char*>(ctrlZ) - bytes) : count;
}

// The length of the record text at the start of the `count` bytes of data at `bytes`
// (bytes that DataLength counts): up to the byte that ends its line under `rule`, else
// all of them. `ended` tells whether that byte was found; if not, the text may go on
// past `count`, unless the data ends there.
inline size_t RecordTextLength(const char* bytes, size_t count, LineEndRule rule, bool& ended) {
  ended = false;
  if (count == 0) return 0;  // `bytes` may be null then
  const void* lineEnd = std::memchr(bytes, LineEndByte(rule), count);
  ended = lineEnd != nullptr;
  return ended ? static_cast<size_t>(static_cast<const char*>(lineEnd) - bytes) : count;
}

class TextReader {
 public:
  // ReadLine gives the first `lineBytes` bytes of each line.
  explicit TextReader(File& file, size_t lineBytes = MaxLineLength);
  // A reader of a whole file already in memory: its lines are given in place, without
  // a copy. `text` must stay as it is while the reader is used.
  explicit TextReader(std::string_view text, size_t lineBytes = MaxLineLength);

  // True at the physical end of the file or, in a DOS file, when the next character is
  // Ctrl-Z. A read error met while looking ahead is kept and returned by Error() and by the next
  // ReadLine; AtEnd() then answers true.
  bool AtEnd();

  // Reads the next line into `line` (at most its first `lineBytes` bytes) and moves
  // past its line end. Returns 0 or the error number of the failed read.
  ErrorCode ReadLine(std::string& line);
  // The same, giving the line as a view of the reader's own storage without a copy where
  // it can: valid until the next call of AtEnd or ReadLine.
  ErrorCode ReadLine(std::string_view& line);

  // The byte offset in the file of the first character of the line last read.
  uint64_t LineStart() const { return lineStart_; }
  // The whole length of the line last read: every character before its line end, also
  // those beyond the ones that ReadLine gives.
  uint64_t LineLength() const { return lineLength_; }
  // The file's line end rule. Deciding it reads the file's first block and, when that
  // holds no carriage return, line feed or Ctrl-Z (a first line longer than the block),
  // looks further ahead (without moving the reader) until one of them or the end; a
  // file that cannot be read is given the Unix rule, and its error is kept as for any
  // read.
  LineEndRule Rule();
  ErrorCode Error() const { return error_; }

 private:
  bool Fill();  // false at the end of the file or on error
  int Peek();   // the next byte, or -1 at the end or on error
  void DecideRule();

  File* file_ = nullptr;  // null for a file in memory
  size_t lineBytes_;
  std::string_view whole_;  // the file in memory, until Fill hands it over
  ErrorCode error_ = 0;
  bool eof_ = false;
  bool decided_ = false;
  LineEndRule rule_ = LineEndRule::Unix;
  const char* block_ = nullptr;  // the bytes at hand: the buffer, or the file in memory
  uint64_t bufferStart_ = 0;     // file offset of block_[0]
  size_t position_ = 0;
  size_t filled_ = 0;
  size_t dataEnd_ = 0;  // DataLength of the buffer: a DOS file's first Ctrl-Z, or filled_
  uint64_t lineStart_ = 0;
  uint64_t lineLength_ = 0;
  // One block: the buffer (none for a file in memory), then the line store for a line
  // that runs across a refill or ends the file without a line end.
  std::unique_ptr<char[]> buffer_;
  char* line_;
};

}  // namespace qdx
