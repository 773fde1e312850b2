// The filter form of quordex's command line as a user of sort runs it: through a shell,
// with pipes, redirections and several runs at once, checking exit codes, standard
// error, standard output and what is left in the directories.
#include <filesystem>
#include <set>
#include <thread>

#include "tests/sorter/front_end_support.h"

namespace qdx::test {
namespace {

// The letters in order, folded at the first level: "a" and "A" are one key.
const std::vector<std::string> LetterSequence = {"a { A } b { B } c { C } d { D } e { E } f { F } g { G }",
                                                 "h i j k l m n o p q r s t u v w x y z"};

class FilterProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory.Write("letters.seq", UnixText(LetterSequence));
    std::filesystem::create_directory(directory / "tmp");
  }

  // Runs `command` under sh in the scratch directory, $Q naming quordex and TMPDIR the
  // scratch temporary directory.
  ProcessResult Shell(const std::string& command, const std::string& input = "") {
    const std::string script = "Q='" + QuordexPath + "'; TMPDIR='" + (directory / "tmp") + "'; export TMPDIR; " + command;
    return RunProcess("/bin/sh", {"-c", script}, input, directory.Path());
  }

  std::set<std::string> Entries(const std::string& name) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory / name)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  std::set<std::string> TemporaryEntries() const { return Entries("tmp"); }

  ScratchDirectory directory;
};

// Many words in an order far from sorted, so that a pipe's reader may leave early.
std::string ManyWords(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    size_t n = (i * 7919) % count;
    std::string word;
    for (int letter = 0; letter < 6; ++letter, n /= 26) word += static_cast<char>('a' + n % 26);
    text += word + "\n";
  }
  return text;
}

TEST_F(FilterProcessTest, PipeIntoHeadEndsSilentlyAndLeavesNoFiles) {
  directory.Write("words.txt", ManyWords(200000));
  ProcessResult result = Shell(
      "{ cat words.txt | \"$Q\" --sequence=letters.seq --columns=1,24; echo $? > status; } | head -1");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput, "aaaaaa\n");
  // The output is far more than a pipe holds: quordex meets the closed pipe and ends
  // as SIGPIPE would end it.
  EXPECT_EQ(ReadFile(directory / "status"), "141\n");
  EXPECT_TRUE(TemporaryEntries().empty());
}

TEST_F(FilterProcessTest, SortsStandardInputIntoStandardOutputQuietly) {
  ProcessResult result = Shell("\"$Q\" --sequence=letters.seq", UnixText({"bravo", "Alpha", "charlie", "alpha"}));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput, UnixText({"alpha", "Alpha", "bravo", "charlie"}));
  EXPECT_TRUE(TemporaryEntries().empty());
}

TEST_F(FilterProcessTest, OutputOntoItsOwnInputAndTheSameCommandTwice) {
  directory.Write("f.txt", UnixText({"charlie", "alpha", "bravo"}));
  for (int run = 0; run < 2; ++run) {
    // No question is asked, and standard input (empty here) is not read for answers.
    ProcessResult result = Shell("\"$Q\" --sequence=letters.seq -o f.txt f.txt && \"$Q\" -o out.txt --seq letters.seq f.txt");
    EXPECT_EQ(result.exitCode, 0) << run;
    EXPECT_EQ(result.standardError, "") << run;
    EXPECT_EQ(ReadFile(directory / "f.txt"), UnixText({"alpha", "bravo", "charlie"})) << run;
    EXPECT_EQ(ReadFile(directory / "out.txt"), UnixText({"alpha", "bravo", "charlie"})) << run;
  }
  EXPECT_EQ(Entries("."), (std::set<std::string>{"f.txt", "letters.seq", "out.txt", "tmp"}));
  EXPECT_TRUE(TemporaryEntries().empty());
}

TEST_F(FilterProcessTest, RedirectedStandardOutputIsARegularFile) {
  directory.Write("in.txt", UnixText({"bravo", "alpha"}));
  ProcessResult result = Shell("\"$Q\" --sequence=letters.seq in.txt > r.txt");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(ReadFile(directory / "r.txt"), UnixText({"alpha", "bravo"}));
}

// Written by the merge shared among threads, a redirected standard output holds what -o
// puts in place, and a pipe's reader gets the same.
TEST_F(FilterProcessTest, RedirectedStandardOutputOfManyThreadsIsTheOutputFile) {
  directory.Write("words.txt", ManyWords(200000));
  ProcessResult result = Shell(
      "\"$Q\" --parallel=4 --sequence=letters.seq words.txt > r.txt && "
      "\"$Q\" --parallel=4 --sequence=letters.seq -o o.txt words.txt && "
      "\"$Q\" --parallel=4 --sequence=letters.seq words.txt | cat > p.txt");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, "");
  const std::string output = ReadFile(directory / "o.txt");
  EXPECT_EQ(output.size(), 200000u * 7);
  EXPECT_TRUE(ReadFile(directory / "r.txt") == output);
  EXPECT_TRUE(ReadFile(directory / "p.txt") == output);
}

// Files and standard input are one input in the order named: equal keys (one letter)
// keep that order, and a file without a last line end does not join the next.
TEST_F(FilterProcessTest, SeveralFilesAndStandardInputAreOneInputInOrder) {
  directory.Write("one.txt", "b1\na1");
  directory.Write("two.txt", "a3\nb3\n");
  ProcessResult result = Shell("\"$Q\" --sequence=letters.seq --columns=1,1 one.txt - two.txt", "b2\na2");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput, UnixText({"a1", "a2", "a3", "b1", "b2", "b3"}));
  EXPECT_TRUE(TemporaryEntries().empty());

  // Lines ended by CR LF get CR LF where one was missing; a Ctrl-Z ends a file's data.
  directory.Write("dos1.txt", "b1\r\na1");
  directory.Write("dos2.txt", "a2\r\n\x1a" "ignored\r\n");
  result = Shell("cat dos2.txt | \"$Q\" --sequence=letters.seq --columns=1,1 dos1.txt /dev/stdin");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, DosText({"a1", "a2", "b1"}));
}

TEST_F(FilterProcessTest, EightRunsAtOnceOnOneTemporaryDirectory) {
  const std::string words = ManyWords(30000);
  directory.Write("words.txt", words);
  ProcessResult expected = Shell("\"$Q\" --sequence=letters.seq words.txt");
  ASSERT_EQ(expected.exitCode, 0);
  std::vector<ProcessResult> results(8);
  std::vector<std::thread> runs;
  for (size_t i = 0; i < results.size(); ++i) {
    runs.emplace_back([&, i] {
      // Half read standard input, half a file; all spill runs under a small budget.
      const std::string input = i % 2 ? "< words.txt" : "words.txt";
      results[i] = Shell("\"$Q\" --sequence=letters.seq -S 1 --parallel=2 -o out" + std::to_string(i) + ".txt " + input);
    });
  }
  for (std::thread& run : runs) run.join();
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].exitCode, 0) << i;
    EXPECT_EQ(results[i].standardError, "") << i;
    EXPECT_EQ(ReadFile(directory / ("out" + std::to_string(i) + ".txt")), expected.standardOutput) << i;
  }
  EXPECT_TRUE(TemporaryEntries().empty());
}

TEST_F(FilterProcessTest, KeysMatchThePresentFormsKeyFile) {
  directory.Write("in.txt", DosText({"charlie", "alpha", "bravo", "Alpha"}));
  directory.Write("c.ctl", UnixText({"S letters.seq", "K 1 10"}));
  ProcessResult present = Shell("\"$Q\" c.ctl in.txt tmp keys.bin /KEYS");
  ASSERT_EQ(present.exitCode, 0) << present.standardError;
  ProcessResult filter = Shell("\"$Q\" --control=c.ctl --keys in.txt");
  EXPECT_EQ(filter.exitCode, 0);
  EXPECT_EQ(filter.standardError, "");
  EXPECT_EQ(filter.standardOutput, ReadFile(directory / "keys.bin"));
}

// Reverse and unique orders of the filter form against the present form's output (the
// capitals told apart at the second level): the records of equal keys keep their input
// order, the first of them kept, as sort -s.
TEST_F(FilterProcessTest, ReverseAndUniqueFollowThePresentFormsOrder) {
  directory.Write("in.txt", UnixText({"bravo 1", "alpha 2", "Bravo 3", "charlie 4", "Alpha 5", "bravo 6"}));
  directory.Write("c.ctl", UnixText({"S letters.seq", "K 1 5"}));
  ProcessResult present = Shell("\"$Q\" c.ctl in.txt tmp sorted.txt");
  ASSERT_EQ(present.exitCode, 0) << present.standardError;
  ASSERT_EQ(ReadFile(directory / "sorted.txt"),
            UnixText({"alpha 2", "Alpha 5", "bravo 1", "bravo 6", "Bravo 3", "charlie 4"}));
  struct Case {
    std::string options;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"-r", {"charlie 4", "Bravo 3", "bravo 1", "bravo 6", "Alpha 5", "alpha 2"}},
      {"-u", {"alpha 2", "Alpha 5", "bravo 1", "Bravo 3", "charlie 4"}},
      {"-ru", {"charlie 4", "Bravo 3", "bravo 1", "Alpha 5", "alpha 2"}},
      {"--reverse --unique --stable", {"charlie 4", "Bravo 3", "bravo 1", "Alpha 5", "alpha 2"}},
  };
  for (const Case& c : cases) {
    ProcessResult filter = Shell("\"$Q\" --control=c.ctl " + c.options + " in.txt");
    EXPECT_EQ(filter.exitCode, 0) << c.options;
    EXPECT_EQ(filter.standardError, "") << c.options;
    EXPECT_EQ(filter.standardOutput, UnixText(c.lines)) << c.options;
  }
  EXPECT_EQ(TemporaryEntries(), std::set<std::string>{});
}

TEST_F(FilterProcessTest, OptionsWinOverTheControlFile) {
  // The control file keys on column 3 and names a sequence that is not there; the
  // options name the sequence and the whole line, or what follows an "x".
  directory.Write("c.ctl", UnixText({"S nosuch.seq", "K 3 1"}));
  directory.Write("in.txt", UnixText({"cxa", "axc", "bxb"}));
  ProcessResult control = Shell("\"$Q\" --control=c.ctl --sequence=letters.seq in.txt");
  EXPECT_EQ(control.exitCode, 0) << control.standardError;
  EXPECT_EQ(control.standardOutput, UnixText({"cxa", "bxb", "axc"}));
  ProcessResult options = Shell("\"$Q\" --control=c.ctl --sequence=letters.seq --columns=1 in.txt");
  EXPECT_EQ(options.exitCode, 0) << options.standardError;
  EXPECT_EQ(options.standardOutput, UnixText({"axc", "bxb", "cxa"}));
  ProcessResult left = Shell("\"$Q\" --control=c.ctl --sequence=letters.seq --columns=1 --left='<120>' in.txt");
  EXPECT_EQ(left.standardOutput, UnixText({"cxa", "bxb", "axc"}));
  // Without a K line the key is the whole line, or what --columns gives.
  directory.Write("s.ctl", UnixText({"S letters.seq"}));
  ProcessResult whole = Shell("\"$Q\" --control=s.ctl in.txt");
  EXPECT_EQ(whole.standardOutput, UnixText({"axc", "bxb", "cxa"}));
  ProcessResult last = Shell("\"$Q\" --control=s.ctl --columns=-1 in.txt");
  EXPECT_EQ(last.standardOutput, UnixText({"cxa", "bxb", "axc"}));
}

// -c and -C read only: no output file, nothing on standard output.
TEST_F(FilterProcessTest, CheckOfSortedInputWritesNothing) {
  directory.Write("sorted.txt", UnixText({"alpha", "bravo", "charlie"}));
  for (const std::string option : {"-c", "-C", "--check=quiet"}) {
    ProcessResult result = Shell("\"$Q\" --sequence=letters.seq " + option + " sorted.txt");
    EXPECT_EQ(result.exitCode, 0) << option;
    EXPECT_EQ(result.standardError, "") << option;
    EXPECT_EQ(result.standardOutput, "") << option;
  }
  ProcessResult two = Shell("\"$Q\" --sequence=letters.seq -c sorted.txt sorted.txt");
  EXPECT_EQ(two.exitCode, 2);
  EXPECT_EQ(two.standardError, "quordex: extra operand 'sorted.txt' not allowed with -c\n"
                               "Try 'quordex --help' for more information.\n");
  EXPECT_EQ(Entries("."), (std::set<std::string>{"letters.seq", "sorted.txt", "tmp"}));
  EXPECT_TRUE(TemporaryEntries().empty());
}

// As sort -c: "FILE:LINE: disorder: TEXT" and exit 1; -C the same without the line.
// Enabled once the check of order (order_check.cpp) finds disorder.
TEST_F(FilterProcessTest, CheckOfUnsortedInputNamesTheFirstRecordOutOfOrder) {
  directory.Write("unsorted.txt", UnixText({"alpha", "charlie", "bravo", "delta", "a"}));
  ProcessResult result = Shell("\"$Q\" --sequence=letters.seq -c unsorted.txt");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError, "quordex: unsorted.txt:3: disorder: bravo\n");
  result = Shell("\"$Q\" --sequence=letters.seq -c", UnixText({"b", "a"}));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError, "quordex: -:2: disorder: a\n");
  result = Shell("\"$Q\" --sequence=letters.seq -C unsorted.txt");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(TemporaryEntries().empty());
}

TEST_F(FilterProcessTest, HelpAndVersionGoToStandardOutput) {
  ProcessResult version = Shell("\"$Q\" --version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.standardOutput, "quordex (QUORDEX) 3.00\n");
  EXPECT_EQ(version.standardError, "");
  ProcessResult help = Shell("\"$Q\" --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.standardError, "");
  EXPECT_TRUE(help.standardOutput.starts_with("Usage: quordex [OPTION]... [FILE]...\n"));
  for (const std::string option : {"--control", "--sequence", "--columns", "--left", "--right", "--keep-keyless",
                                   "--reverse-key", "--utf8-columns", "--output", "--keys", "--reverse", "--unique",
                                   "--check", "-C,", "--stable", "--temporary-directory", "--buffer-size",
                                   "--parallel", "--verbose", "share/doc/quordex/QUORDEX.DOC"}) {
    EXPECT_NE(help.standardOutput.find(option), std::string::npos) << option;
  }
}

// Faults of the command line and of the files: one line (and the pointer to --help for
// the line's form), exit 2, nothing written, nothing left.
TEST_F(FilterProcessTest, FailuresAreOneLineWithExitCodeTwo) {
  directory.Write("in.txt", UnixText({"a"}));
  directory.Write("bad.ctl", UnixText({"S letters.seq", "K 0 5"}));
  const std::string help = "Try 'quordex --help' for more information.\n";
  struct Case {
    std::string Arguments;
    std::string Error;
  };
  const std::vector<Case> cases = {
      {"--x", "quordex: unrecognized option '--x'\n" + help},
      {"-x --sequence=letters.seq", "quordex: invalid option -- 'x'\n" + help},
      {"--sequence=letters.seq -o", "quordex: option requires an argument -- 'o'\n" + help},
      {"--re", "quordex: option '--re' is ambiguous; possibilities: '--reverse' '--reverse-key'\n" + help},
      {"--keys=yes", "quordex: option '--keys' doesn't allow an argument\n" + help},
      {"in.txt", ""},  // the present form's usage: tested with it
      {"-r in.txt", "quordex: no collating sequence: give --sequence=FILE or --control=FILE\n" + help},
      {"--sequence=letters.seq x.txt", "quordex: cannot read 'x.txt': No such file or directory\n"},
      {"--sequence=letters.seq tmp", "quordex: cannot read 'tmp': Is a directory\n"},
      {"--sequence=nosuch.seq in.txt", "quordex: cannot read 'nosuch.seq': No such file or directory\n"},
      {"--control=nosuch.ctl in.txt", "quordex: cannot read 'nosuch.ctl': No such file or directory\n"},
      {"--control=bad.ctl in.txt",
       "quordex: Invalid key field starting column (not between 1 and 255 or -1 and -255): K 0 5\n"},
      {"--sequence=letters.seq --columns=0 in.txt",
       "quordex: invalid --columns start in '0': a column from 1 to 255, or from -1 to -255 counted from the end\n"},
      {"--sequence=letters.seq -S 12x in.txt", "quordex: invalid -S argument '12x'\n"},
      {"--sequence=letters.seq --parallel=0 in.txt", "quordex: number in parallel must be nonzero\n"},
      {"--sequence=letters.seq -T nosuch in.txt",
       "quordex: cannot use the temporary directory 'nosuch': No such file or directory\n"},
      {"--sequence=letters.seq -o nosuch/out.txt in.txt",
       "quordex: cannot create 'nosuch/out.txt': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    if (c.Error.empty()) continue;
    ProcessResult result = Shell("\"$Q\" " + c.Arguments);
    EXPECT_EQ(result.exitCode, 2) << c.Arguments;
    EXPECT_EQ(result.standardError, c.Error) << c.Arguments;
    EXPECT_EQ(result.standardOutput, "") << c.Arguments;
  }
  EXPECT_EQ(Entries("."), (std::set<std::string>{"bad.ctl", "in.txt", "letters.seq", "tmp"}));
  EXPECT_TRUE(TemporaryEntries().empty());
}

TEST_F(FilterProcessTest, VerboseShowsThePresentConsoleOnStandardError) {
  directory.Write("in.txt", UnixText({"bravo", "alpha"}));
  ProcessResult result = Shell("\"$Q\" -v --sequence=letters.seq in.txt");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, UnixText({"alpha", "bravo"}));
  EXPECT_TRUE(result.standardError.starts_with(BannerText())) << result.standardError;
  EXPECT_NE(result.standardError.find("Time:"), std::string::npos);
}

}  // namespace
}  // namespace qdx::test
