// DOS and Unix text files through the programs: a file without a carriage return is a
// Unix file whose line feeds end its lines, and the sorter's output ends its lines as
// its input did; PRECALC predicts the bytes the sorter writes for either kind. Names
// are used whole, as long as the system allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/texts.h"

namespace qdx::test {
namespace {

const std::vector<std::string> Words = {"dab", "Ace", "bead", "e-c", "Cab", "ace", "Bad"};
const std::vector<std::string> Sorted = {"ace", "Ace", "Bad", "bead", "Cab", "dab", "e-c"};

// The value of PRECALC's "Size of the output file (bytes)" row, or -1 without one.
long long OutputSizeRow(const std::string& report) {
  const std::string label = "Size of the output file (bytes) ........................";
  size_t at = report.find(label);
  if (at == std::string::npos) return -1;
  return std::stoll(report.substr(at + label.size()));
}

class LineEnds : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(directory / "tmp"); }

  // Writes the sequence and the control file, each as DOS or as Unix text.
  void WriteJob(bool unixFiles) {
    auto text = [&](const std::vector<std::string>& lines) { return unixFiles ? UnixText(lines) : DosText(lines); };
    directory.Write("folded.seq", text({"* letters folded, the rest ignored", "a { A } b { B } c { C } d { D } e { E }"}));
    directory.Write("sort.ctl", text({"* the key: the first 20 columns", "S folded.seq", "K 1 20"}));
  }
  ProcessResult Sort(const std::string& input) {
    directory.Write("input.txt", input);
    std::filesystem::remove(directory / "out.txt");
    return RunProcess(QuordexPath, {"sort.ctl", "input.txt", "tmp", "out.txt"}, "", directory.Path());
  }
  ProcessResult Estimate() { return RunProcess(PrecalcPath, {"sort.ctl", "input.txt"}, "", directory.Path()); }

  ScratchDirectory directory;
};

// The same words give the same order from a DOS and from a Unix job (control file,
// sequence and input all of one kind), each written with its input's line ends.
TEST_F(LineEnds, DosAndUnixFilesGiveOneOrderEachInItsOwnLineEnds) {
  for (bool unixFiles : {false, true}) {
    WriteJob(unixFiles);
    ProcessResult result = Sort(unixFiles ? UnixText(Words) : DosText(Words));
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_NE(result.standardError.find("Total number of records: 7\n"), std::string::npos) << result.standardError;
    EXPECT_EQ(ReadFile(directory / "out.txt"), unixFiles ? UnixText(Sorted) : DosText(Sorted));
  }
}

// A DOS input (its first line ends in CR LF) with bare line feeds inside its records
// keeps them as ordinary characters, byte for byte: the records, their keys and their
// order are those of the DOS rule.
TEST_F(LineEnds, BareLineFeedsInsideDosRecordsStayInTheirRecords) {
  WriteJob(false);
  ProcessResult result = Sort("bead\r\ndab\nace\r\n\nCab\r\nAce\n\n");
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_NE(result.standardError.find("Total number of records: 4\n"), std::string::npos);
  EXPECT_EQ(ReadFile(directory / "out.txt"), "Ace\n\n\r\nbead\r\n\nCab\r\ndab\nace\r\n");
}

// PRECALC's output size is the size of what QUORDEX writes, for either kind of file, for
// lines far longer than the 255 characters a key is built from, and for the line ends
// QUORDEX writes anew: after a last line without one, after a lone carriage return, and
// before a Ctrl-Z.
TEST_F(LineEnds, PrecalcPredictsTheSizeQuordexWrites) {
  std::vector<std::string> longLines;
  for (int i = 0; i < 300; ++i) longLines.push_back(Words[i % Words.size()] + Repeat("x", 8192));
  struct Case {
    std::string name;
    std::string input;
  } cases[] = {
      {"Unix", UnixText(Words)},
      {"DOS", DosText(Words)},
      {"DOS 8 KB lines", DosText(longLines)},
      {"Unix 8 KB lines", UnixText(longLines)},
      {"DOS, no last line end", DosText(Words) + "cab"},
      {"Unix, no last line end", UnixText(Words) + "cab"},
      {"DOS, lone carriage returns", "dab\race\rbead\r\n"},
      {"Unix, Ctrl-Z", UnixText(Words) + "cab\x1a" "more\r\n"},
  };
  WriteJob(false);
  for (const Case& c : cases) {
    ProcessResult sort = Sort(c.input);
    ASSERT_EQ(sort.exitCode, 0) << c.name << sort.standardError;
    ProcessResult estimate = Estimate();
    ASSERT_EQ(estimate.exitCode, 0) << c.name << estimate.standardError;
    EXPECT_EQ(OutputSizeRow(estimate.standardOutput),
              static_cast<long long>(std::filesystem::file_size(directory / "out.txt")))
        << c.name << "\n" << estimate.standardOutput;
  }
}

// Every name a user gives (the four arguments, the name typed at the rename prompt and
// the sequence file's name on the S line) is used whole at 200 characters and more.
TEST_F(LineEnds, LongNamesAreUsedWhole) {
  const std::string deep = directory / std::string(200, 'd');
  std::filesystem::create_directories(deep + "/" + std::string(100, 't'));
  std::filesystem::create_directory(deep + "/taken");
  const std::string sequence = deep + "/folded.seq";
  ASSERT_LT(sequence.size(), 253u);  // "S " and the name: one control file line
  directory.Write(std::string(200, 'd') + "/folded.seq", DosText({"a { A } b { B } c { C } d { D } e { E }"}));
  directory.Write(std::string(200, 'd') + "/sort.ctl", DosText({"S " + sequence, "K 1 20"}));
  directory.Write(std::string(200, 'd') + "/input.txt", DosText(Words));
  const std::string control = deep + "/sort.ctl", input = deep + "/input.txt";
  const std::string output = deep + "/" + std::string(100, 'o');

  // The output named first is a directory: it cannot be created, and the long name typed
  // at the prompt is taken instead.
  ProcessResult sort = RunProcess(QuordexPath, {control, input, deep + "/" + std::string(100, 't'), deep + "/taken"},
                                  output + "\n");
  ASSERT_EQ(sort.exitCode, 0) << sort.standardError;
  EXPECT_EQ(ReadFile(output), DosText(Sorted));
  ProcessResult estimate = RunProcess(PrecalcPath, {control, input});
  ASSERT_EQ(estimate.exitCode, 0) << estimate.standardError;
  EXPECT_EQ(OutputSizeRow(estimate.standardOutput), static_cast<long long>(ReadFile(output).size()));
}

// A name the system refuses as too long (a part of it beyond the system's 255 bytes) gets
// the message for that file, as a missing one does.
TEST_F(LineEnds, NamesTooLongForTheSystemGetTheirFilesMessages) {
  WriteJob(false);
  directory.Write("input.txt", DosText(Words));
  const std::string tooLong = std::string(300, 'n');
  const std::string shown = std::string(300, 'N');
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{tooLong, "input.txt", "tmp", "out.txt"}, "Can't find control file " + shown + ".\n"},
      {{"sort.ctl", tooLong, "tmp", "out.txt"}, "Can't find input file " + shown + ".\n"},
      {{"sort.ctl", "input.txt", tooLong, "out.txt"}, "Invalid directory for temporary files: " + shown + "\n"},
      {{"sort.ctl", "input.txt", "tmp", tooLong},
       "Can't open output file " + shown + ".\nEnter a different name, or a null line to quit:\n"},
  };
  for (const Case& c : cases) {
    ProcessResult result = RunProcess(QuordexPath, c.arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.ends_with(c.message)) << result.standardError;
  }
}

}  // namespace
}  // namespace qdx::test
