// The filter command line read in-process: which form a line is, getopt's bundles and
// permutation, long options by prefix, and the one line a fault gives.
#include <gtest/gtest.h>

#include "sorter/filter_console.h"
#include "sorter/filter_options.h"

namespace qdx {
namespace {

// Checks how a filter command line is recognised and read, and how console text is reduced to one
// failure message. Lines expected to parse go through a shared helper, which runs the parser,
// reports an unexpected fault with its message and returns the filled options for field checks.
// Lines expected to fail call the parser directly, because they need the fault it returns. The
// console tests need no process: they feed text, literal or gathered in a tail buffer, to the
// function that picks the message.
FilterOptions Parsed(const std::vector<std::string>& arguments) {
  FilterOptions options;
  std::optional<OptionFault> fault = ParseFilterOptions(arguments, options);
  EXPECT_FALSE(fault) << (fault ? fault->Message : "");
  return options;
}

TEST(FilterOptions, PresentFormIsFourOrFiveArgumentsWithoutOptions) {
  EXPECT_TRUE(IsPresentForm({"c.ctl", "in.txt", "tmp", "out.txt"}));
  EXPECT_TRUE(IsPresentForm({"c.ctl", "in.txt", "tmp", "out.txt", "/keys"}));
  // Lines no filter run could take stay with the present form's usage and refusals.
  EXPECT_TRUE(IsPresentForm({}));
  EXPECT_TRUE(IsPresentForm({"a", "b", "c", "d", "e", "f"}));
  // A fifth argument with one dash, "-KEYS", still leaves the line in the present form, while
  // "--keys" in the same place makes it a filter line.
  EXPECT_TRUE(IsPresentForm({"c.ctl", "in.txt", "tmp", "out.txt", "-KEYS"}));
  EXPECT_FALSE(IsPresentForm({"--sequence=s", "in.txt"}));
  EXPECT_FALSE(IsPresentForm({"c.ctl", "in.txt", "tmp", "out.txt", "--keys"}));
  // Four arguments alone don't decide the form: the leading -o makes this a filter line.
  EXPECT_FALSE(IsPresentForm({"-o", "in.txt", "tmp", "out.txt"}));
  EXPECT_FALSE(IsPresentForm({"-r"}));
}

TEST(FilterOptions, ShortOptionsBundleAndTakeTheirValueAsGetoptDoes) {
  // A letter that takes a value ends its bundle. The value is the rest of the argument, as "1G" in
  // -S1G, or the next argument when nothing is left, as "out.txt" after -ro.
  FilterOptions options = Parsed({"-ro", "out.txt", "-S1G", "-uT", "/var/tmp", "-sv", "-C"});
  EXPECT_TRUE(options.Reverse);
  EXPECT_EQ(options.Output, "out.txt");
  EXPECT_EQ(options.BufferSize, "1G");
  EXPECT_TRUE(options.Unique);
  EXPECT_EQ(options.TempDirectory, "/var/tmp");
  EXPECT_TRUE(options.Verbose);
  EXPECT_EQ(options.Check, CheckMode::Quiet);
  EXPECT_TRUE(options.Inputs.empty());
}

TEST(FilterOptions, FilesAndOptionsMixUntilDoubleDash) {
  // A lone "-" is kept as an input, and after "--" even "-r" and "--keys" are file names, so
  // neither option is set.
  FilterOptions options = Parsed({"a.txt", "--seq", "s.seq", "-", "--out=o.txt", "b.txt", "--", "-r", "--keys"});
  EXPECT_EQ(options.Inputs, (std::vector<std::string>{"a.txt", "-", "b.txt", "-r", "--keys"}));
  EXPECT_EQ(options.Key.SequenceFile, "s.seq");
  EXPECT_EQ(options.Output, "o.txt");
  EXPECT_FALSE(options.Reverse);
  EXPECT_FALSE(options.KeysOutput);
}

TEST(FilterOptions, LongOptionsSetWhatTheyNameAndAnExactNameBeatsAPrefix) {
  // "--reverse" also begins "--reverse-key", so only the exact match keeps it from being
  // ambiguous. "-3,2" is taken as the value of --columns despite its dash.
  FilterOptions options = Parsed({"--control=c.ctl", "--reverse", "--reverse-key", "--keep-k", "--utf8",
                                  "--columns", "-3,2", "--left=<60>x", "--right", ">", "--parallel=200",
                                  "--check=diagnose-first", "--keys", "--stable", "--temporary-directory=t"});
  EXPECT_EQ(options.Key.ControlFile, "c.ctl");
  EXPECT_TRUE(options.Reverse);
  EXPECT_TRUE(options.Key.ReverseKey);
  EXPECT_TRUE(options.Key.KeepKeyless);
  EXPECT_TRUE(options.Key.Utf8Columns);
  ASSERT_TRUE(options.Key.Columns);
  EXPECT_EQ(options.Key.Columns->StartColumn, -3);
  EXPECT_EQ(options.Key.Columns->FieldLength, 2);
  // <60> is a decimal character code, 60 being "<", and the plain "x" after it is appended.
  EXPECT_EQ(options.Key.LeftDelimiter, "<x");
  EXPECT_EQ(options.Key.RightDelimiter, ">");
  // The 200 asked for is lowered to the limit, not refused.
  EXPECT_EQ(options.Threads, MaxWorkerThreads);
  EXPECT_EQ(options.Check, CheckMode::Report);
  EXPECT_TRUE(options.KeysOutput);
  EXPECT_EQ(options.TempDirectory, "t");
}

TEST(FilterOptions, ColumnsAreReadAsAKLine) {
  struct Case {
    std::string Value;
    int16_t Start, Length;
  };
  // A missing or too long length is cut to what fits: from column 10, 255 - 10 + 1 = 246; from
  // 250, 30 becomes 6. A negative start leaves as many columns as its distance from the end, so -1
  // gives 1.
  for (const Case& c : std::vector<Case>{{"1", 1, 255}, {"10", 10, 246}, {"10,5", 10, 5}, {"250,30", 250, 6},
                                         {"-1", -1, 1}, {"-255,300", -255, 255}, {"+2,1", 2, 1}}) {
    FilterOptions options = Parsed({"--columns=" + c.Value});
    ASSERT_TRUE(options.Key.Columns) << c.Value;
    EXPECT_EQ(options.Key.Columns->StartColumn, c.Start) << c.Value;
    EXPECT_EQ(options.Key.Columns->FieldLength, c.Length) << c.Value;
  }
  // An oversized length such as 300 is trimmed, but 32768, one past the int16_t range, is a fault.
  for (const std::string value : {"", "0", "256", "-256", "x", "1,", "1,0", "1,32768", "1,2,3", "1 ,2"}) {
    FilterOptions options;
    std::optional<OptionFault> fault = ParseFilterOptions({"--columns=" + value}, options);
    ASSERT_TRUE(fault) << value;
    EXPECT_FALSE(fault->PointToHelp) << value;
  }
}

TEST(FilterOptions, FaultsAreOneLineAsGetoptWritesThem) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Message;
    bool PointToHelp;
  };
  // A bad value usually gives no pointer to the help, but an unknown word for --check does, as do
  // faults in the option itself.
  const std::vector<Case> cases = {
      {{"--nosuch"}, "unrecognized option '--nosuch'", true},
      {{"-rx"}, "invalid option -- 'x'", true},
      {{"-T"}, "option requires an argument -- 'T'", true},
      {{"--output"}, "option '--output' requires an argument", true},
      {{"--verbose=1"}, "option '--verbose' doesn't allow an argument", true},
      {{"--check=loud"}, "invalid argument 'loud' for '--check'; valid arguments are 'diagnose-first', 'quiet', 'silent'", true},
      {{"--parallel=two"}, "invalid --parallel argument 'two'", false},
      {{"--left=<300>"}, "invalid <...> code (not in the range 0-255) in --left=<300>", false},
      {{"--right=<12"}, "matching > missing in --right=<12", false},
      {{"--left="}, "--left needs a delimiter", false},
      {{"--sequence="}, "--sequence needs a file name", false},
  };
  for (const Case& c : cases) {
    FilterOptions options;
    std::optional<OptionFault> fault = ParseFilterOptions(c.Arguments, options);
    ASSERT_TRUE(fault) << c.Message;
    EXPECT_EQ(fault->Message, c.Message);
    EXPECT_EQ(fault->PointToHelp, c.PointToHelp) << c.Message;
  }
}

// Predictable text in place of the system's, so the expected lines don't depend on the platform.
std::string FakeErrorText(int code) { return "error text " + std::to_string(code); }

TEST(FilterConsole, FailureLineIsTheLastLineOrTheOneItFollows) {
  struct Case {
    std::string Tail, Line;
  };
  // Trailing empty lines are skipped, and a last line that follows one ending in a colon is joined
  // to it. Error 28 takes its text from the function passed in; 203 has its own wording.
  const std::vector<Case> cases = {
      {"", ""},
      {"\nReading the control file ...\nCan't open control file c.ctl.\n", "Can't open control file c.ctl."},
      {"Reading ...\nInvalid line:\nbad line\n", "Invalid line: bad line"},
      {"Pass 1\nRuntime error 28 at MergeAndWrite.\n", "error text 28 (run-time error 28 at MergeAndWrite)"},
      {"Runtime error 203 at allocation.\n", "out of memory (run-time error 203 at allocation)"},
      {"Record 16383\n\n", "Record 16383"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureLine(c.Tail, FakeErrorText), c.Line) << c.Tail;
}

TEST(FilterConsole, TailKeepsWholeLastLines) {
  ConsoleTail tail;
  for (int i = 0; i < 10000; ++i) tail.Write("line " + std::to_string(i) + "\n");
  EXPECT_LE(tail.Text().size(), 2 * ConsoleTail::TailBytes);
  // Dropping old text must cut at a line start; a cut inside a line would leave a fragment such as
  // "ne 8123" in front.
  EXPECT_TRUE(tail.Text().starts_with("line ")) << tail.Text().substr(0, 20);
  EXPECT_EQ(FailureLine(tail.Text(), FakeErrorText), "line 9999");
}

}  // namespace
}  // namespace qdx
