#include "text/text_reader.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"
#include "platform/posix_platform.h"
#include "tests/support/files.h"
#include "tests/support/texts.h"

namespace qdx {
namespace {

// What a reader gives for a file of `bytes`: its lines, read into a string or, with
// `byView`, as views of the reader, each line's start and whole length, and the rule.
struct Reading {
  std::vector<std::string> lines;
  std::vector<uint64_t> starts;
  std::vector<uint64_t> lengths;
  LineEndRule rule = LineEndRule::Dos;
};

Reading ReadWith(TextReader& reader, bool byView);

Reading Read(const std::string& bytes, bool byView = false, size_t lineBytes = MaxLineLength) {
  test::ScratchDirectory dir;
  std::string name = dir.Write("t.txt", bytes);
  PosixFileSystem fs;
  std::unique_ptr<File> file;
  EXPECT_EQ(fs.OpenRead(name, file), 0);
  TextReader reader(*file, lineBytes);
  return ReadWith(reader, byView);
}

Reading ReadWith(TextReader& reader, bool byView) {
  Reading reading;
  std::string line;
  std::string_view view;
  while (!reader.AtEnd()) {
    if (byView) {
      EXPECT_EQ(reader.ReadLine(view), 0);
      line = view;
    } else {
      EXPECT_EQ(reader.ReadLine(line), 0);
    }
    reading.lines.push_back(line);
    reading.starts.push_back(reader.LineStart());
    reading.lengths.push_back(reader.LineLength());
  }
  reading.rule = reader.Rule();
  return reading;
}

std::vector<std::string> ReadAll(const std::string& bytes, bool byView = false) {
  return Read(bytes, byView).lines;
}

constexpr LineEndRule Dos = LineEndRule::Dos;
constexpr LineEndRule Unix = LineEndRule::Unix;

// The first carriage return, line feed or Ctrl-Z decides: a line feed first makes a Unix
// file, whose carriage returns and Ctrl-Zs are characters of their lines; anything else
// first keeps the DOS rule, bare line feeds and all; none of them makes one line.
TEST(TextReader, LineEndsAndCtrlZ) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    LineEndRule rule;
  } cases[] = {
      {"", {}, Unix},
      {"abc", {"abc"}, Unix},                       // none of the three: one line
      {"\x1a" "abc\r\n", {}, Dos},                  // a Ctrl-Z first: no data
      {"a\r\nb\r\n", {"a", "b"}, Dos},
      {"a\rb\r", {"a", "b"}, Dos},                 // CR alone ends a line
      {"a\rb\nc\r", {"a", "b\nc"}, Dos},            // a bare LF is an ordinary character
      {"a\r\nb\nc", {"a", "b\nc"}, Dos},
      {"a\r\n\r\nb", {"a", "", "b"}, Dos},
      {"ab\x1a" "cd\r\n", {"ab"}, Dos},             // Ctrl-Z ends the file inside a line
      {"a\r\n\x1a", {"a"}, Dos},
      {"a\r\nb\x1a" "c\nd\r\n", {"a", "b"}, Dos},
      {"a\r\r\n", {"a", ""}, Dos},
      {"a\nb\n", {"a", "b"}, Unix},
      {"a\n\nb", {"a", "", "b"}, Unix},
      {"\n\n\n", {"", "", ""}, Unix},               // line feeds only
      {"a\nb\r\nc", {"a", "b\r", "c"}, Unix},        // a CR is a character of its line
      {"a\nb\rc\n\r", {"a", "b\rc", "\r"}, Unix},
      {"a\nb\x1a" "c\r\nd", {"a", "b\x1a" "c\r", "d"}, Unix},  // so is a Ctrl-Z
      {"a\n\x1a", {"a", "\x1a"}, Unix},
      {"a\nb\x1a", {"a", "b\x1a"}, Unix},
  };
  for (const Case& c : cases) {
    for (bool byView : {false, true}) {
      Reading reading = Read(c.bytes, byView);
      EXPECT_EQ(reading.lines, c.lines) << testing::PrintToString(c.bytes);
      EXPECT_EQ(reading.rule, c.rule) << testing::PrintToString(c.bytes);
    }
  }
}

// The first line end decides even when it lies beyond the first block, and nothing after
// it counts: a Unix file many blocks long keeps true line starts and whole line lengths
// with a CR LF line far into it.
TEST(TextReader, TheFirstLineEndDecidesBeyondTheFirstBlock) {
  const std::string longFirst(70000, 'f');
  const std::vector<std::pair<std::string, LineEndRule>> firstEnds = {
      {"\n", Unix}, {"\r", Dos}, {"\r\n", Dos}, {"\x1a", Dos}};
  for (const auto& [end, rule] : firstEnds) {
    Reading reading = Read(longFirst + end + "b\r\nc\nd");
    EXPECT_EQ(reading.rule, rule) << testing::PrintToString(end);
    ASSERT_FALSE(reading.lines.empty());
    EXPECT_EQ(reading.lengths[0], longFirst.size());
  }
  EXPECT_EQ(ReadAll(longFirst + "\nb\r\nc").back(), "c");
  EXPECT_EQ(ReadAll(longFirst + "\rb\nc\r\nd").back(), "d");

  std::string unixText;
  std::vector<uint64_t> starts;
  for (int i = 0; i < 30000; ++i) {
    starts.push_back(unixText.size());
    unixText += std::string(static_cast<size_t>(i % 300), 'u') + (i == 20000 ? "\r\n" : "\n");
  }
  Reading unix = Read(unixText);
  EXPECT_EQ(unix.rule, Unix);
  ASSERT_EQ(unix.lines.size(), 30000u);
  EXPECT_EQ(unix.starts, starts);
  EXPECT_EQ(unix.lengths[299], 299u);
  EXPECT_EQ(unix.lines[299], std::string(255, 'u'));
  EXPECT_EQ(unix.lengths[20000], 20000u % 300 + 1);
  EXPECT_EQ(unix.lines[20000], std::string(20000 % 300, 'u') + "\r");
}

// A failure while looking ahead for the rule, past a first line longer than a block, is
// a failed read of the file.
TEST(TextReader, AFailedLookAheadIsAFailedRead) {
  test::ScratchDirectory dir;
  std::string name = dir.Write("t.txt", std::string(200000, 'w') + "\nword\n");
  PosixFileSystem real;
  FaultyFileSystem fs(real);
  fs.FailReadAfter(name, 100000, EIO);
  std::unique_ptr<File> file;
  ASSERT_EQ(fs.OpenRead(name, file), 0);
  TextReader reader(*file);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Error(), EIO);
  std::string line;
  EXPECT_EQ(reader.ReadLine(line), EIO);
}

TEST(TextReader, LongLinesAreCutAndLineStartsAreTrueOffsets) {
  std::string longLine(70000, 'x');
  Reading reading = Read("ab\r\n" + longLine + "\r\nc\nd\r\ne");
  ASSERT_EQ(reading.lines.size(), 4u);
  EXPECT_EQ(reading.lines[1], std::string(255, 'x'));
  EXPECT_EQ(reading.starts, (std::vector<uint64_t>{0, 4, 4 + 70000 + 2, 4 + 70000 + 2 + 5}));
  EXPECT_EQ(reading.lengths, (std::vector<uint64_t>{2, 70000, 3, 1}));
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
// a refill and by the limit of the bytes a line keeps (255, or 1020 for 255 characters of
// UTF-8), and a Ctrl-Z as the first byte after a refill.
TEST(TextReader, LinesAcrossBufferRefills) {
  constexpr size_t BufferSize = 65536;
  std::string bytes;
  std::vector<std::string> whole;
  auto add = [&](const std::string& text, const std::string& end) {
    bytes += text + end;
    whole.push_back(text);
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
  add(std::string(3 * BufferSize - 100 - bytes.size(), 'l') + std::string(1400, 'L'), "\r\n");
  padTo(4 * BufferSize);
  add(std::string(4 * BufferSize - bytes.size(), 'z'), "\x1a" "tail\r\n");
  for (size_t lineBytes : {MaxLineLength, size_t{1020}}) {
    for (bool byView : {false, true}) {
      auto lines = Read(bytes, byView, lineBytes).lines;
      ASSERT_EQ(lines.size(), whole.size());
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], whole[i].substr(0, lineBytes)) << "line " << i << " of " << lineBytes << " bytes";
      }
    }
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
// that may stop anywhere: a DOS file's data ends at a Ctrl-Z, a record at its line end
// byte.
TEST(RecordTextLength, StopsAtTheLineEndByteWithinTheData) {
  struct Case {
    std::string bytes;
    LineEndRule rule;
    size_t data;
    size_t length;
    bool ended;
  };
  const std::vector<Case> cases = {
      {"", Dos, 0, 0, false},           {"abc", Dos, 3, 3, false},       {"abc\r\nd", Dos, 6, 3, true},
      {"\r", Dos, 1, 0, true},          {"ab\x1A" "c\r", Dos, 2, 2, false}, {"a\r\x1A", Dos, 2, 1, true},
      {"a\nb", Dos, 3, 3, false},      {"\x1A", Dos, 0, 0, false},      {"a\nb", Unix, 3, 1, true},
      {"\n", Unix, 1, 0, true},         {"ab", Unix, 2, 2, false},       {"a\x1A\n", Unix, 3, 2, true},
      {"a\r\x1A", Unix, 3, 3, false},   {"", Unix, 0, 0, false},
  };
  for (const Case& c : cases) {
    const size_t data = DataLength(c.bytes.data(), c.bytes.size(), c.rule);
    EXPECT_EQ(c.data, data) << c.bytes;
    bool ended = !c.ended;
    EXPECT_EQ(c.length, RecordTextLength(c.bytes.data(), data, c.rule, ended)) << c.bytes;
    EXPECT_EQ(c.ended, ended) << c.bytes;
  }
}

// A file held in memory reads as the same file read block by block: the same lines,
// starts, lengths and rule, also for lines that cross the blocks of the file reader.
TEST(TextReader, AFileInMemoryReadsAsTheFile) {
  const std::vector<std::string> files = {
      "", "\r\n", "\n\n\n", "a\r\nb\nc\r\n", "a\nb\n", "a\nb", "x\x1Ay\r\n", "a\r\x1A\nb", "a\nb\r\x1A",
      "a\rb\rc", std::string(300, 'q') + "\r\nshort\r\n", std::string(1300, 'q') + "\r\nshort\r\n",
      "a\r\n" + std::string(1100, 'w'), test::Repeat("line of text\n", 9000),
      test::Repeat("line of text\r\n", 9000) + "last",
  };
  for (size_t lineBytes : {MaxLineLength, size_t{1020}}) {
    for (const std::string& bytes : files) {
      SCOPED_TRACE(bytes.substr(0, 40) + ", lines of " + std::to_string(lineBytes) + " bytes");
      const Reading fromFile = Read(bytes, true, lineBytes);
      TextReader reader(std::string_view{bytes}, lineBytes);
      const Reading fromMemory = ReadWith(reader, true);
      EXPECT_EQ(fromMemory.lines, fromFile.lines);
      EXPECT_EQ(fromMemory.starts, fromFile.starts);
      EXPECT_EQ(fromMemory.lengths, fromFile.lengths);
      EXPECT_EQ(fromMemory.rule, fromFile.rule);
    }
  }
}

}  // namespace
}  // namespace qdx
