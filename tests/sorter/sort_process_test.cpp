// The sorter as a program: control file, sequence, input and temporary directory in a
// scratch directory, names given relative to it in lower case as typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/coding.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace qdx::test {
namespace {

// Letters folded at the first level, told apart at the second; everything else ignored.
const std::string FoldedLetters = DosText({"a { A } b { B } c { C } d { D } e { E }"});

class SortProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    directory.Write("folded.seq", FoldedLetters);
    directory.Write("sort.ctl", DosText({"S folded.seq", "K 1 20"}));
    std::filesystem::create_directory(directory / "tmp");
  }
  ProcessResult Sort(const std::string& input, const std::vector<std::string>& extra = {}) {
    directory.Write("input.txt", input);
    std::vector<std::string> arguments = {"sort.ctl", "input.txt", "tmp", "out.txt"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunProcess(QuordexPath, arguments, "", directory.Path());
  }
  bool TempDirectoryEmpty() const { return std::filesystem::is_empty(directory / "tmp"); }

  ScratchDirectory directory;
};

TEST_F(SortProcess, SpillsOneRunAndLeavesNoTemporaryFile) {
  // 16384 records: pass 1 of 16383 keys goes to a run file, pass 2 stays in memory.
  std::vector<std::string> lines;
  std::string input;
  const char* words[] = {"Bad", "bead", "ace", "Cab", "dab", "Ace", "e-c"};
  for (int i = 0; i < 16384; ++i) {
    lines.push_back(std::string(words[i % 7]) + std::to_string(i));
    input += lines.back() + "\r\n";
  }
  ProcessResult result = Sort(input);
  ASSERT_EQ(0, result.exitCode) << result.standardError;
  EXPECT_NE(std::string::npos, result.standardError.find("Writing a temporary file for pass 1 ...\n"));
  EXPECT_EQ(std::string::npos, result.standardError.find("temporary file for pass 2"));
  EXPECT_NE(std::string::npos, result.standardError.find("Records written into the output file: 16384\n"));
  EXPECT_TRUE(TempDirectoryEmpty());

  // Digits weigh nothing, so each word's records come out together in input order.
  std::string expected;
  for (const char* word : {"ace", "Ace", "Bad", "bead", "Cab", "dab", "e-c"}) {
    for (const std::string& line : lines) {
      if (line.substr(0, line.find_first_of("0123456789")) == word) expected += line + "\r\n";
    }
  }
  EXPECT_EQ(expected, ReadFile(directory / "out.txt"));
}

// The control file and the sequence file kept in the temporary directory under the
// first run file's name: the run files live in the run's private directory, so the
// multi-pass run succeeds and both are left as they were.
TEST_F(SortProcess, RunFilesNeverReplaceTheControlOrSequenceFile) {
  std::string input;
  for (int i = 0; i < 16384; ++i) input += "abc\r\n";
  struct Case {
    std::string controlName, controlText, kind;
  };
  const Case cases[] = {
      {"tmp/QDXSPILL.1", DosText({"S folded.seq", "K 1 20"}), "control"},
      {"sort.ctl", DosText({"S tmp/QDXSPILL.1", "K 1 20"}), "sequence"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(directory / "tmp");
    std::filesystem::remove(directory / "out.txt");
    std::filesystem::create_directory(directory / "tmp");
    directory.Write(c.controlName, c.controlText);
    if (c.kind == "sequence") directory.Write("tmp/QDXSPILL.1", FoldedLetters);
    directory.Write("input.txt", input);
    ProcessResult result = RunProcess(QuordexPath, {c.controlName, "input.txt", "tmp", "out.txt"},
                                      "", directory.Path());
    EXPECT_EQ(0, result.exitCode) << c.kind << result.standardError;
    EXPECT_EQ(input, ReadFile(directory / "out.txt"));
    EXPECT_EQ(c.kind == "control" ? c.controlText : FoldedLetters,
              ReadFile(directory / "tmp/QDXSPILL.1"));
    size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory / "tmp")) left += entry.exists();
    EXPECT_EQ(1u, left) << "only the user's file stays in the temporary directory";
  }
}

TEST_F(SortProcess, KeysOptionWritesTheEntries) {
  ProcessResult result = Sort(DosText({"Bead", "ab", "xyz"}), {"/keys"});
  ASSERT_EQ(0, result.exitCode) << result.standardError;
  // ab: 1 2 0 0 0; Bead: 2 5 1 4 0 1 0 0 0; xyz weighs nothing and is discarded.
  const std::string expected = std::string("\x06\0\0\0\x05\x01\x02\0\0\0", 10) +
                               std::string("\0\0\0\0\x09\x02\x05\x01\x04\0\x01\0\0\0", 14);
  EXPECT_EQ(expected, ReadFile(directory / "out.txt"));
  EXPECT_NE(std::string::npos,
            result.standardError.find("Records discarded because they lack keys: 1\n"));
  EXPECT_TRUE(TempDirectoryEmpty());
}

// The control file given by path from another directory: a relative S name that is not
// there is read beside the control file, quoted or not; the message when neither place
// has it names both.
TEST_F(SortProcess, FindsTheSequenceBesideAControlFileGivenByPath) {
  directory.Write("input.txt", DosText({"Bead", "ab", "Cab"}));
  directory.Write("folded letters.seq", FoldedLetters);
  directory.Write("quoted.ctl", DosText({"S \"folded letters.seq\" and a comment", "K 1 20"}));
  directory.Write("missing.ctl", DosText({"S missing.seq", "K 1 20"}));
  ScratchDirectory elsewhere;
  for (const std::string control : {"sort.ctl", "quoted.ctl"}) {
    std::filesystem::remove(elsewhere / "out.txt");
    ProcessResult result = RunProcess(
        QuordexPath, {directory / control, directory / "input.txt", directory / "tmp", "out.txt"}, "",
        elsewhere.Path());
    ASSERT_EQ(0, result.exitCode) << control << result.standardError;
    EXPECT_EQ(DosText({"ab", "Bead", "Cab"}), ReadFile(elsewhere / "out.txt")) << control;
  }
  ProcessResult missing = RunProcess(
      QuordexPath, {directory / "missing.ctl", directory / "input.txt", directory / "tmp", "out2.txt"}, "",
      elsewhere.Path());
  EXPECT_EQ(1, missing.exitCode);
  const std::string message = "\nReading the arbitrary collating sequence ...\nUnable to open file missing.seq or " +
                              directory.Path() + "/missing.seq.\n";
  ASSERT_GE(missing.standardError.size(), message.size());
  EXPECT_EQ(message, missing.standardError.substr(missing.standardError.size() - message.size()));
  EXPECT_FALSE(PathExists(elsewhere / "out2.txt"));
}

}  // namespace
}  // namespace qdx::test
