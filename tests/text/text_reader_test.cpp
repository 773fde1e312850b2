#include "text/text_reader.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"
#include "platform/posix_platform.h"
#include "tests/support/files.h"

namespace qdx {
namespace {

// The lines of `bytes`, read into a string or, with `byView`, as views of the reader.
std::vector<std::string> ReadAll(const std::string& bytes, std::vector<uint64_t>* starts = nullptr,
                                 bool byView = false) {
  test::ScratchDirectory dir;
  std::string name = dir.Write("t.txt", bytes);
  PosixFileSystem fs;
  std::unique_ptr<File> file;
  EXPECT_EQ(fs.OpenRead(name, file), 0);
  TextReader reader(*file);
  std::vector<std::string> lines;
  std::string line;
  std::string_view view;
  while (!reader.AtEnd()) {
    if (byView) {
      EXPECT_EQ(reader.ReadLine(view), 0);
      line = view;
    } else {
      EXPECT_EQ(reader.ReadLine(line), 0);
    }
    lines.push_back(line);
    if (starts) starts->push_back(reader.LineStart());
  }
  return lines;
}

TEST(TextReader, LineEndsAndCtrlZ) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\x1a" "abc\r\n", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},                 // CR alone ends a line
      {"a\nb\r\nc", {"a\nb", "c"}},          // a bare LF is an ordinary character
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"ab\x1a" "cd\r\n", {"ab"}},            // Ctrl-Z ends the file inside a line
      {"a\r\n\x1a", {"a"}},
      {"a\r\r\n", {"a", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << testing::PrintToString(c.bytes);
    EXPECT_EQ(ReadAll(c.bytes, nullptr, true), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST(TextReader, LongLinesAreCutAndLineStartsAreTrueOffsets) {
  std::string longLine(70000, 'x');
  std::vector<uint64_t> starts;
  auto lines = ReadAll("ab\r\n" + longLine + "\r\nc\nd\r\ne", &starts);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], std::string(255, 'x'));
  EXPECT_EQ(starts, (std::vector<uint64_t>{0, 4, 4 + 70000 + 2, 4 + 70000 + 2 + 5}));
}

// A stop byte at every place of the 8-byte words the reader scans by, among bytes close
// to the two stop bytes in value or in bits, which end nothing.
TEST(TextReader, StopsAtEveryPlaceInAWord) {
  const std::string neighbours = "\x0c\x0e\x19\x1b\x8d\x9a\x9b\xff";
  for (size_t length = 0; length < 20; ++length) {
    std::string text, other;
    for (size_t i = 0; i < length; ++i) text += neighbours[i % neighbours.size()];
    for (size_t i = length; i < 20; ++i) other += neighbours[i % neighbours.size()];
    EXPECT_EQ(ReadAll(text + "\r\n" + other + "\r"), (std::vector<std::string>{text, other}));
    std::vector<std::string> beforeCtrlZ;
    if (length != 0) beforeCtrlZ.push_back(text);
    EXPECT_EQ(ReadAll(text + "\x1a" + other), beforeCtrlZ);
  }
}

// Lines that meet the end of the reader's 64 KiB buffer: one whose carriage return is the
// buffer's last byte (its line feed comes with the refill), one cut by a refill, one cut by
// a refill and by the 255-character limit, and a Ctrl-Z as the first byte after a refill.
TEST(TextReader, LinesAcrossBufferRefills) {
  constexpr size_t BufferSize = 65536;
  std::string bytes;
  std::vector<std::string> expected;
  auto add = [&](const std::string& text, const std::string& end) {
    bytes += text + end;
    expected.push_back(text.substr(0, MaxLineLength));
  };
  auto padTo = [&](size_t end) {
    while (bytes.size() < end - 200) add(std::string(98, 'k'), "\r\n");
  };
  padTo(BufferSize);
  add(std::string(BufferSize - 1 - bytes.size(), 'e'), "\r\n");
  add("next", "\r\n");
  padTo(2 * BufferSize);
  add(std::string(2 * BufferSize - 2 - bytes.size(), 's') + "plit", "\r");
  padTo(3 * BufferSize);
  add(std::string(3 * BufferSize - 100 - bytes.size(), 'l') + std::string(400, 'L'), "\r\n");
  padTo(4 * BufferSize);
  add(std::string(4 * BufferSize - bytes.size(), 'z'), "\x1a" "tail\r\n");
  for (bool byView : {false, true}) {
    auto lines = ReadAll(bytes, nullptr, byView);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
  }
}

// A read that fails while the reader looks for the line feed after a carriage return
// leaves that line whole; the failure comes with the next read.
TEST(TextReader, FailureAfterACarriageReturnBelongsToTheNextRead) {
  test::ScratchDirectory dir;
  std::string name = dir.Write("t.txt", "first\rsecond\r\n");
  PosixFileSystem real;
  FaultyFileSystem fs(real);
  fs.FailReadAfter(name, 6, EIO);
  std::unique_ptr<File> file;
  ASSERT_EQ(fs.OpenRead(name, file), 0);
  TextReader reader(*file);
  std::string line;
  ASSERT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(line), 0);
  EXPECT_EQ(line, "first");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Error(), EIO);
  EXPECT_EQ(reader.ReadLine(line), EIO);
}

// The rule the merge's record copier shares with the reader, on a piece of the input
// that may stop anywhere.
TEST(RecordTextLength, StopsAtTheFirstCarriageReturnOrCtrlZ) {
  struct Case {
    std::string bytes;
    size_t length;
    bool ended;
  };
  const std::vector<Case> cases = {
      {"", 0, false},          {"abc", 3, false},         {"abc\r\nd", 3, true},
      {"\r", 0, true},          {"ab\x1A" "c\r", 2, true}, {"a\r\x1A", 1, true},
      {"a\nb", 3, false},      {"\x1A", 0, true},
  };
  for (const Case& c : cases) {
    bool ended = !c.ended;
    EXPECT_EQ(c.length, RecordTextLength(c.bytes.data(), c.bytes.size(), ended)) << c.bytes;
    EXPECT_EQ(c.ended, ended) << c.bytes;
  }
}

}  // namespace
}  // namespace qdx
