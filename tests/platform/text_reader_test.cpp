/*
 * Writes bytes to a scratch file and reads them back through TextReader, checking how lines are
 * split, where the text ends and which offset each line reports. ReadAll does the reading for both
 * tests.
 */
#include "platform/text_reader.h"

#include <gtest/gtest.h>

#include "platform/posix_platform.h"
#include "tests/support/files.h"

namespace qdx {
namespace {

std::vector<std::string> ReadAll(const std::string& bytes, std::vector<uint64_t>* starts = nullptr) {
  test::ScratchDirectory dir;
  std::string name = dir.Write("t.txt", bytes);
  PosixFileSystem fs;
  std::unique_ptr<File> file;
  EXPECT_EQ(fs.OpenRead(name, file), 0);
  TextReader reader(*file);
  std::vector<std::string> lines;
  std::string line;
  // AtEnd is asked before each read, so an empty file gives no lines and a final line end adds no
  // empty one.
  while (!reader.AtEnd()) {
    EXPECT_EQ(reader.ReadLine(line), 0);
    lines.push_back(line);
    // LineStart refers to the line just read, so it is taken after ReadLine.
    if (starts) starts->push_back(reader.LineStart());
  }
  return lines;
}

TEST(TextReader, LineEndsAndCtrlZ) {
  // The literals are split after \x1a because the letters that follow are hex digits and would
  // otherwise become part of the escape.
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
  }
}

TEST(TextReader, LongLinesAreCutAndLineStartsAreTrueOffsets) {
  std::string longLine(70000, 'x');
  std::vector<uint64_t> starts;
  auto lines = ReadAll("ab\r\n" + longLine + "\r\nc\nd\r\ne", &starts);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], std::string(255, 'x'));
  // The cut part of the long line still counts: the third line starts at 4 + 70000 + 2 = 70006. It
  // is "c\nd" with CR LF, 5 bytes, so the last starts at 70011.
  EXPECT_EQ(starts, (std::vector<uint64_t>{0, 4, 4 + 70000 + 2, 4 + 70000 + 2 + 5}));
}

}  // namespace
}  // namespace qdx
