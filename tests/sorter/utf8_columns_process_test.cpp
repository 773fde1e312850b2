// Columns that count UTF-8 characters, through the programs: a U line in the control
// file makes K's columns count characters, so that a field of one column holds a whole
// letter however many bytes it takes, and a record's key field is cut from its first
// 255 characters. Without it the columns count bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/texts.h"

namespace qdx::test {
namespace {

class Utf8ColumnsProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(directory / "tmp");
    // German dictionary order: ä, ö and ü are elements of two bytes, equal to a, o and
    // u at the first level.
    directory.Write("german.seq", ReadFile(SourceDirectory + "/examples/german/german.seq"));
  }
  void WriteControl(const std::string& keyLine, bool utf8) {
    std::vector<std::string> lines = {"S german.seq", keyLine};
    if (utf8) lines.push_back("U the input is UTF-8");
    directory.Write("sort.ctl", DosText(lines));
  }
  // QUORDEX on `input`, with `threads` threads unless 0 (then as many as it takes).
  ProcessResult Sort(const std::string& input, unsigned threads = 0, const std::vector<std::string>& extra = {}) {
    directory.Write("input.txt", input);
    std::filesystem::remove(directory / "out.txt");
    std::vector<std::string> arguments = {"sort.ctl", "input.txt", "tmp", "out.txt"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    if (threads != 0) ::setenv("QUORDEX_THREADS", std::to_string(threads).c_str(), 1);
    ProcessResult result = RunProcess(QuordexPath, arguments, "", directory.Path());
    ::unsetenv("QUORDEX_THREADS");
    return result;
  }
  ProcessResult Estimate() { return RunProcess(PrecalcPath, {"sort.ctl", "input.txt"}, "", directory.Path()); }

  ScratchDirectory directory;
};

// K 1 1 keys each word by its first letter. By bytes, Ä and Ö give half a letter that
// weighs nothing, and their records are dropped.
TEST_F(Utf8ColumnsProcess, OneColumnHoldsAWholeLetter) {
  const std::string input = DosText({"zebra", "Äpfel", "Öl", "apfel"});
  const std::string discarded = "Records discarded because they lack keys: 2\n";
  struct Case {
    bool utf8;
    std::string output;
  } cases[] = {
      {true, DosText({"apfel", "Äpfel", "Öl", "zebra"})},
      {false, DosText({"apfel", "zebra"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8 ? "with U" : "without U");
    WriteControl("K 1 1", c.utf8);
    ProcessResult sort = Sort(input);
    ASSERT_EQ(sort.exitCode, 0) << sort.standardError;
    EXPECT_EQ(ReadFile(directory / "out.txt"), c.output);
    EXPECT_NE(sort.standardError.find("Total number of records: 4\n"), std::string::npos) << sort.standardError;
    EXPECT_EQ(sort.standardError.find(discarded) != std::string::npos, !c.utf8) << sort.standardError;
    ProcessResult estimate = Estimate();
    ASSERT_EQ(estimate.exitCode, 0) << estimate.standardError;
    EXPECT_EQ(estimate.standardError.find(discarded) != std::string::npos, !c.utf8) << estimate.standardError;
  }
}

// Lines of 305 two-byte characters whose 255th decides: the record text is the line's
// first 255 characters, 509 bytes here, on one thread and on several, in text and
// /KEYS output, and in PRECALC's reading.
TEST_F(Utf8ColumnsProcess, TheLastColumnIsThe255thCharacter) {
  std::vector<std::string> lines;
  for (const char* letter : {"c", "a", "b"}) lines.push_back(Repeat("é", 254) + letter + Repeat("é", 50));
  const std::string input = DosText(lines);
  WriteControl("K -1 1", true);
  std::string keys;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ProcessResult sort = Sort(input, threads);
    ASSERT_EQ(sort.exitCode, 0) << sort.standardError;
    EXPECT_EQ(ReadFile(directory / "out.txt"), DosText({lines[1], lines[2], lines[0]}));
    ProcessResult keysRun = Sort(input, threads, {"/KEYS"});
    ASSERT_EQ(keysRun.exitCode, 0) << keysRun.standardError;
    if (keys.empty()) keys = ReadFile(directory / "out.txt");
    EXPECT_EQ(ReadFile(directory / "out.txt"), keys);
  }
  ProcessResult estimate = Estimate();
  ASSERT_EQ(estimate.exitCode, 0) << estimate.standardError;
  EXPECT_NE(estimate.standardError.find("Total number of records: 3\n"), std::string::npos);
  EXPECT_EQ(estimate.standardError.find("Records discarded"), std::string::npos) << estimate.standardError;
}

}  // namespace
}  // namespace qdx::test
