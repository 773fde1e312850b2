// DOS and Unix text files through the programs: a file whose first line ends in a line
// feed is a Unix file whose line feeds end its lines, and the sorter's output ends its
// lines as its input did; PRECALC predicts the bytes the sorter writes for either kind. Names
// are used whole, as long as the system allows.
#include <gtest/gtest.h>

#include <algorithm>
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
// after a Unix record that holds a Ctrl-Z and ends in CR LF.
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
      {"Unix, a Ctrl-Z and a CR in a record", UnixText(Words) + "cab\x1a" "more\r\n"},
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

// A row of PRECALC's report: the number after `label` and its dots, or -1 without one.
long long ReportRow(const std::string& report, const std::string& label) {
  size_t at = report.find("      " + label + " .");
  if (at == std::string::npos) return -1;
  at = report.find_first_not_of(". ", report.find(label, at) + label.size());
  return std::stoll(report.substr(at));
}

// Five letters a-e for each number below 3125: distinct words in the folded order of
// their letters.
std::string Word(int number) {
  std::string word;
  for (int place = 0; place < 5; ++place, number /= 5) {
    word.insert(word.begin(), static_cast<char>('a' + number % 5));
  }
  return word;
}

// The fault of a whole-file rule: one CR LF line in the middle of an LF word list made the
// whole list a DOS file of two records. Its first line end makes it a Unix file: every
// word is a record, the CR is a character of its record (weighing nothing), written back
// as it was, and every line of the output ends in LF.
TEST_F(LineEnds, OneCrLfLineInAnLfListIsACharacterOfItsRecord) {
  WriteJob(true);
  std::vector<std::string> words, records;
  for (int i = 0; i < 3000; ++i) {
    words.push_back(Word(i * 7919 % 3125));
    records.push_back(words.back() + (i == 1500 ? "\r" : ""));
  }
  const std::string input = UnixText(records);
  ProcessResult sort = Sort(input);
  ASSERT_EQ(sort.exitCode, 0) << sort.standardError;
  EXPECT_NE(sort.standardError.find("Total number of records: 3000\n"), std::string::npos)
      << sort.standardError;
  std::vector<std::string> sorted = words;
  std::sort(sorted.begin(), sorted.end());
  for (std::string& word : sorted) {
    if (word == words[1500]) word += "\r";
  }
  EXPECT_TRUE(ReadFile(directory / "out.txt") == UnixText(sorted));

  ProcessResult estimate = Estimate();
  ASSERT_EQ(estimate.exitCode, 0) << estimate.standardError;
  EXPECT_EQ(ReportRow(estimate.standardOutput, "Number of records"), 3000) << estimate.standardOutput;
  EXPECT_EQ(OutputSizeRow(estimate.standardOutput), static_cast<long long>(input.size()));
}

// A Ctrl-Z is a character of a Unix file's record, the records after it sorted as any; a
// DOS file's data still ends at its first Ctrl-Z.
TEST_F(LineEnds, ACtrlZEndsOnlyADosFilesData) {
  struct Case {
    std::string name;
    bool unixFiles;
    std::string input;
    int records;
    std::string summary;
    std::string output;
  } cases[] = {
      {"Unix", true, "dab\nAce\nbe\x1A" "ad\nCab\ne-c\n\x1A", 6,
       "Total number of records: 6\nRecords discarded because they lack keys: 1\n",
       "Ace\nbe\x1A" "ad\nCab\ndab\ne-c\n"},
      {"DOS", false, "dab\r\nAce\r\nbe\x1A" "ad\r\nCab\r\n", 3, "Total number of records: 3\n",
       "Ace\r\nbe\r\ndab\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteJob(c.unixFiles);
    ProcessResult sort = Sort(c.input);
    ASSERT_EQ(sort.exitCode, 0) << sort.standardError;
    EXPECT_NE(sort.standardError.find("\n" + c.summary + "\nRecords written"), std::string::npos)
        << sort.standardError;
    EXPECT_EQ(ReadFile(directory / "out.txt"), c.output);
    ProcessResult estimate = Estimate();
    ASSERT_EQ(estimate.exitCode, 0) << estimate.standardError;
    EXPECT_EQ(ReportRow(estimate.standardOutput, "Number of records"), c.records) << estimate.standardOutput;
  }
}

// The control file and the sequence each follow their own first line end, whether the
// sequence is compiled by the sorter or by TBLMAKER: in Unix files a CR LF line and a
// Ctrl-Z are read through, in DOS files the Ctrl-Z ends them.
TEST_F(LineEnds, ControlFileAndSequenceFollowTheirOwnFirstLineEnd) {
  struct Case {
    std::string name;
    std::string sequence, control, tableControl, input, output;
  } cases[] = {
      {"Unix", "e d c\n* backwards; this comment ends in CR LF\r\nb\n* a Ctrl-Z \x1A ends nothing\na\n",
       "S back.seq\n* a CR\r in a comment\nK 1 20\n* a Ctrl-Z \x1A in a comment\nN\n",
       "S back.tbl\nK 1 20\nN\n", "a\nb\n~\nc\n", "~\nc\nb\na\n"},
      {"DOS", "e d c\r\nb\x1A a\r\n", "S back.seq\r\nK 1 20\r\n\x1AN\r\n", "S back.tbl\r\nK 1 20\r\n",
       "a\r\nb\r\n~\r\nc\r\n", "c\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    directory.Write("back.seq", c.sequence);
    directory.Write("back.ctl", c.control);
    directory.Write("table.ctl", c.tableControl);
    directory.Write("input.txt", c.input);
    ProcessResult compiled = RunProcess(TblmakerPath, {"back.seq", "back.tbl"}, "", directory.Path());
    ASSERT_EQ(compiled.exitCode, 0);
    EXPECT_TRUE(compiled.standardError.ends_with("file back.tbl.\n")) << compiled.standardError;
    for (const char* control : {"back.ctl", "table.ctl"}) {
      std::filesystem::remove(directory / "out.txt");
      ProcessResult sort =
          RunProcess(QuordexPath, {control, "input.txt", "tmp", "out.txt"}, "", directory.Path());
      ASSERT_EQ(sort.exitCode, 0) << control << sort.standardError;
      EXPECT_EQ(ReadFile(directory / "out.txt"), c.output) << control;
    }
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
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{tooLong, "input.txt", "tmp", "out.txt"}, "Can't find control file " + tooLong + ".\n"},
      {{"sort.ctl", tooLong, "tmp", "out.txt"}, "Can't find input file " + tooLong + ".\n"},
      {{"sort.ctl", "input.txt", tooLong, "out.txt"}, "Invalid directory for temporary files: " + tooLong + "\n"},
      {{"sort.ctl", "input.txt", "tmp", tooLong},
       "Can't open output file " + tooLong + ".\nEnter a different name, or a null line to quit:\n"},
  };
  for (const Case& c : cases) {
    ProcessResult result = RunProcess(QuordexPath, c.arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.standardError.ends_with(c.message)) << result.standardError;
  }
}

}  // namespace
}  // namespace qdx::test
