// precalc's filter form as a user runs it through a shell: options in place of a
// control file, a file, a redirection or a pipe on standard input, checked against the
// present form's report for the same key and bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/texts.h"

namespace qdx::test {
namespace {

const std::vector<std::string> LetterSequence = {"a { A } b { B } c { C } d { D } e { E } f { F } g { G }",
                                                 "h i j k l m n o p q r s t u v w x y z"};

// Records of several keys, delimiters and one without any key, ended by CR LF.
const std::string Records = DosText({"k=bravo; 12", "k=Alpha; 7", "no key here", "k=charlie; 3", "", "k=alpha; 99"});

// Enough records for several passes, in an order far from sorted.
std::string ManyRecords(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    size_t n = (i * 7919) % count;
    std::string word;
    for (int letter = 0; letter < 8; ++letter, n /= 7) word += static_cast<char>('a' + n % 7);
    text += word + "\n";
  }
  return text;
}

class PrecalcFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { directory.Write("letters.seq", UnixText(LetterSequence)); }

  // Runs `command` under sh in the scratch directory, $P naming precalc.
  ProcessResult Shell(const std::string& command, const std::string& input = "") {
    return RunProcess("/bin/sh", {"-c", "P='" + PrecalcPath + "'; " + command}, input, directory.Path());
  }

  // The present form's run on a control file of `lines` and the input `input`.
  ProcessResult Present(const std::vector<std::string>& lines, const std::string& input,
                        const std::string& environment = "") {
    directory.Write("present.ctl", UnixText(lines));
    return Shell(environment + " \"$P\" present.ctl " + input);
  }

  ScratchDirectory directory;
};

// Each option as the control file line it stands for: the same report, whether the
// input is named, redirected (read in place) or piped (read once).
TEST_F(PrecalcFilterTest, OptionsGiveThePresentFormsReportForFilesAndPipes) {
  directory.Write("records.txt", Records);
  struct Case {
    std::vector<std::string> lines;
    std::string options;
  };
  const Case cases[] = {
      {{"S letters.seq", "K 1 255"}, "--sequence=letters.seq"},
      {{"S letters.seq", "K 3 4"}, "--sequence=letters.seq --columns=3,4"},
      {{"S letters.seq", "K -6 6"}, "--sequence=letters.seq --columns=-6"},
      {{"S letters.seq", "K 1 20", "L =", "R ;"}, "--sequence=letters.seq --columns=1,20 --left==  '--right=<59>'"},
      {{"S letters.seq", "K 1 20", "L =", "R ;", "N"},
       "--seq letters.seq --columns 1,20 --left== --right=';' --keep-keyless"},
      {{"S letters.seq", "K 1 20", "A"}, "--sequence=letters.seq --columns=1,20 --reverse-key"},
  };
  for (const Case& c : cases) {
    ProcessResult present = Present(c.lines, "records.txt");
    ASSERT_EQ(present.exitCode, 0) << c.options << present.standardError;
    for (const std::string input : {"records.txt", "< records.txt", "- < records.txt"}) {
      ProcessResult result = Shell("\"$P\" " + c.options + " " + input);
      EXPECT_EQ(result.exitCode, 0) << c.options << " " << input;
      EXPECT_EQ(result.standardError, "") << c.options << " " << input;
      EXPECT_EQ(result.standardOutput, present.standardOutput) << c.options << " " << input;
    }
    ProcessResult piped = Shell("cat records.txt | \"$P\" " + c.options);
    EXPECT_EQ(piped.exitCode, 0) << c.options;
    EXPECT_EQ(piped.standardError, "") << c.options;
    EXPECT_EQ(piped.standardOutput, present.standardOutput) << c.options;
  }
}

// A pipe is predicted as a file of the bytes it gave: all of them count, those after a
// Ctrl-Z and a first line longer than a read included, and the passes are the file's.
TEST_F(PrecalcFilterTest, PipeIsPredictedAsAFileOfTheSameBytes) {
  // Under 65M the sorter holds an input of 1M at most: this one's data before its
  // Ctrl-Z fits, the file does not, so its run files would carry the records' text.
  std::string dosData;
  for (char byte : ManyRecords(60000)) {
    if (byte == '\n') dosData += '\r';
    dosData += byte;
  }
  struct Case {
    std::string input;
    std::string budget;
  };
  const Case cases[] = {
      {ManyRecords(40000), ""},
      {DosText({"bravo", "alpha", "charlie"}) + "\x1a" "not data, but in the file\r\n", ""},
      {std::string(200000, 'b') + "\nalpha\ncharlie", ""},
      {dosData + "\x1a" + std::string(600000, 'z'), "65M"},
  };
  for (const Case& c : cases) {
    directory.Write("input.txt", c.input);
    const std::string environment = c.budget.empty() ? "" : "QUORDEX_MEMORY=" + c.budget;
    ProcessResult present = Present({"S letters.seq", "K 1 30"}, "input.txt", environment);
    ASSERT_EQ(present.exitCode, 0) << present.standardError;
    const std::string budget = c.budget.empty() ? "" : "-S " + c.budget + " ";
    for (const std::string parallel : {"", "--parallel=1 ", "--parallel=4 "}) {
      ProcessResult piped = Shell("cat input.txt | \"$P\" " + budget + parallel + "-v --control=present.ctl");
      EXPECT_EQ(piped.exitCode, 0) << parallel << c.input.size();
      // Verbose, the present form's console: its banner, its control file and its passes.
      EXPECT_EQ(piped.standardError, present.standardError) << parallel << c.input.size();
      EXPECT_EQ(piped.standardOutput, present.standardOutput) << parallel << c.input.size();
    }
  }
}

TEST_F(PrecalcFilterTest, OptionsWinOverTheControlFile) {
  directory.Write("reversed.seq", UnixText({"z y x w v u t s r q p o n m l k j i h g f e d c b a"}));
  directory.Write("records.txt", Records);
  directory.Write("other.ctl", UnixText({"S reversed.seq", "K 1 1", "L :", "A"}));
  ProcessResult present = Present({"S letters.seq", "K 3 5", "L :", "A"}, "records.txt");
  ASSERT_EQ(present.exitCode, 0) << present.standardError;
  ProcessResult result = Shell("\"$P\" --control=other.ctl --sequence=letters.seq --columns=3,5 records.txt");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput, present.standardOutput);
  // A control file without a K line is the whole record, as without a control file.
  directory.Write("no-key.ctl", UnixText({"S letters.seq"}));
  present = Present({"S letters.seq", "K 1 255"}, "records.txt");
  result = Shell("\"$P\" --control=no-key.ctl < records.txt");
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, present.standardOutput);
}

// -S is the budget QUORDEX_MEMORY sets: under the smallest one no input is held, so
// the run files would carry the records' text.
TEST_F(PrecalcFilterTest, BufferSizeIsTheSortersMemoryBudget) {
  directory.Write("input.txt", ManyRecords(40000));
  ProcessResult small = Present({"S letters.seq", "K 1 30"}, "input.txt", "QUORDEX_MEMORY=1");
  ProcessResult large = Present({"S letters.seq", "K 1 30"}, "input.txt");
  ASSERT_NE(small.standardOutput, large.standardOutput);
  for (const std::string command : {"\"$P\" -S1 --sequence=letters.seq --columns=1,30 input.txt",
                                    "cat input.txt | \"$P\" --buffer-size=1 --sequence=letters.seq --columns=1,30",
                                    "QUORDEX_MEMORY=1 \"$P\" --sequence=letters.seq --columns=1,30 < input.txt"}) {
    ProcessResult result = Shell(command);
    EXPECT_EQ(result.exitCode, 0) << command;
    EXPECT_EQ(result.standardOutput, small.standardOutput) << command;
  }
  ProcessResult result = Shell("QUORDEX_MEMORY=1 \"$P\" -S 1G --sequence=letters.seq --columns=1,30 input.txt");
  EXPECT_EQ(result.standardOutput, large.standardOutput);
}

TEST_F(PrecalcFilterTest, HelpAndVersionOnStandardOutput) {
  ProcessResult help = Shell("\"$P\" --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.standardError, "");
  EXPECT_TRUE(help.standardOutput.starts_with("Usage: precalc [OPTION]... [FILE]\n  or:  precalc CONTROL INPUT\n"))
      << help.standardOutput;
  for (const std::string option : {"--sequence=FILE", "--columns=START[,LENGTH]", "--buffer-size=SIZE",
                                   "--parallel=N", "--verbose", "--version", "QUORDEX.DOC"}) {
    EXPECT_NE(help.standardOutput.find(option), std::string::npos) << option;
  }
  ProcessResult version = Shell("\"$P\" --vers");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.standardError, "");
  EXPECT_EQ(version.standardOutput, "precalc (QUORDEX) 3.00\n");
}

// Every failure is one line on standard error (with the pointer to --help for a
// command line not understood), nothing on standard output, and exit code 2.
TEST_F(PrecalcFilterTest, FailuresAreOneLineWithExitCodeTwo) {
  directory.Write("records.txt", Records);
  directory.Write("bad.ctl", UnixText({"S letters.seq", "X 1"}));
  directory.Write("gone-seq.ctl", UnixText({"S gone.seq"}));
  const std::string help = "Try 'precalc --help' for more information.\n";
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"--x records.txt", "precalc: unrecognized option '--x'\n" + help},
      {"-k 1 records.txt", "precalc: invalid option -- 'k'\n" + help},
      {"--ver", "precalc: option '--ver' is ambiguous; possibilities: '--verbose' '--version'\n" + help},
      {"--sequence=letters.seq a.txt b.txt", "precalc: extra operand 'b.txt'\n" + help},
      {"-- records.txt", "precalc: no collating sequence: give --sequence=FILE or --control=FILE\n" + help},
      {"--sequence=letters.seq gone.txt", "precalc: cannot read 'gone.txt': No such file or directory\n"},
      {"--sequence=letters.seq .", "precalc: cannot read '.': Is a directory\n"},
      {"--sequence=gone.seq records.txt", "precalc: cannot read 'gone.seq': No such file or directory\n"},
      {"--control=gone.ctl records.txt", "precalc: cannot read 'gone.ctl': No such file or directory\n"},
      {"--control=bad.ctl records.txt", "precalc: Invalid line: X 1\n"},
      {"--control=gone-seq.ctl records.txt", "precalc: Unable to open file gone.seq.\n"},
      {"--sequence=letters.seq --columns=0 records.txt",
       "precalc: invalid --columns start in '0': a column from 1 to 255, or from -1 to -255 counted from the end\n"},
      {"-S 12Q --sequence=letters.seq records.txt", "precalc: invalid -S argument '12Q'\n"},
      {"--parallel=0 --sequence=letters.seq records.txt", "precalc: number in parallel must be nonzero\n"},
  };
  for (const Case& c : cases) {
    ProcessResult result = Shell("\"$P\" " + c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.arguments;
    EXPECT_EQ(result.standardError, c.message) << c.arguments;
    EXPECT_EQ(result.standardOutput, "") << c.arguments;
  }
}

// Names alone are the present form whatever their number; a name beginning with "-"
// is reached after "--".
TEST_F(PrecalcFilterTest, FormsAreToldApartByTheDash) {
  directory.Write("-records.txt", Records);
  ProcessResult present = Shell("\"$P\" a b c");
  EXPECT_EQ(present.exitCode, 1);
  EXPECT_NE(present.standardError.find("PRECALC requires two arguments:"), std::string::npos);
  ProcessResult dashed = Shell("\"$P\" --sequence=letters.seq -- -records.txt");
  EXPECT_EQ(dashed.exitCode, 0) << dashed.standardError;
  EXPECT_NE(dashed.standardOutput.find("Number of records ......................................        6\n"),
            std::string::npos)
      << dashed.standardOutput;
}

}  // namespace
}  // namespace qdx::test
