// The filter form's progress line: drawn on a terminal only, after a second, redrawn at
// most a few times a second, erased before anything else is shown and at the end; the
// console tail behind it keeps what a console that is no terminal would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorter/filter_console.h"
#include "sorter/filter_progress.h"
#include "sorter/filter_run.h"
#include "tests/support/fakes.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace qdx::test {
namespace {

// `hundredths` after the fake clock's first reading, 9:05:07.
DateTime At(int hundredths) {
  const int since = ((9 * 60 + 5) * 60 + 7) * 100 + hundredths;
  return DateTime{1993, 3, 5, since / 360000, since / 6000 % 60, since / 100 % 60, since % 100};
}

// What a terminal shows of `bytes`: the rewrites in place resolved.
std::string Shown(std::string_view bytes) {
  std::string text;
  AppendAsShown(text, bytes);
  return text;
}

// A progress line begun at the fake clock's first reading, and its console.
struct ProgressBench {
  StringSink terminalSink{true};
  Console terminal{terminalSink};
  FakeClock clock;
  ConsoleTail tail;
  ProgressLine progress{terminal, clock, tail};
  Console console{progress};

  // A pass as the passes show it, its read counter ending at `records`.
  void Pass(int number, int64_t from, int64_t records) {
    console.WriteLine("Beginning pass " + std::to_string(number) + " ...");
    console.Write("Record ");
    console.StartCounter();
    console.SetCounterSteps(from, records);
    console.EndLine();
    console.WriteLine("Records processed in pass " + std::to_string(number) + ": " + std::to_string(records - from));
    console.Write("Writing a temporary file for pass " + std::to_string(number) + " ...");
    console.EndLine();
    console.Write("Record ");
    console.StartCounter();
    console.SetCounterSteps(0, records - from);
    console.EndLine();
  }
};

TEST(ProgressLine, AppearsAfterASecondIsRedrawnAFewTimesASecondAndIsErased) {
  ProgressBench b;
  b.progress.SetInput(1000000, 10.0);  // about 100000 records
  b.clock.Set(At(90));
  b.Pass(1, 0, 20000);
  EXPECT_EQ(b.terminalSink.Text(), "") << "nothing within the first second";

  // Drawn at the first write past the second, then not again within a quarter of one.
  b.clock.Set(At(120));
  b.Pass(2, 20000, 40000);
  const std::string first = "\rquordex: reading, 20000 records, pass 1, about 20% of the input, 0:01\x1b[K";
  EXPECT_EQ(b.terminalSink.Text(), first);
  b.clock.Set(At(140));
  b.Pass(3, 40000, 60000);
  EXPECT_EQ(b.terminalSink.Text(), first);

  b.clock.Set(At(260));
  b.console.WriteLine("Total number of records: 60000");
  const std::string second = "\rquordex: reading, 60000 records, pass 3, about 60% of the input, 0:02\x1b[K";
  EXPECT_EQ(b.terminalSink.Text(), first + second);
  b.clock.Set(At(300));
  b.console.Write("Records written into the output file: ");
  b.console.StartCounter();
  const std::string third = "\rquordex: writing, 0 of 60000 records, 3 passes, 0%, 0:03\x1b[K";
  EXPECT_EQ(b.terminalSink.Text(), first + second + third);
  // The merge's counter, rewritten on the console every so many records (its first value at
  // once), moves it.
  b.clock.Set(At(330));
  b.console.SetCounterSteps(0, 30000);
  const std::string fourth = "\rquordex: writing, 1 of 60000 records, 3 passes, 0%, 0:03\x1b[K";
  const std::string drawn = first + second + third + fourth;
  EXPECT_EQ(b.terminalSink.Text(), drawn);

  b.progress.Erase();
  EXPECT_EQ(b.terminalSink.Text(), drawn + "\r\x1b[K");
  EXPECT_EQ(Shown(b.terminalSink.Text()), "");
  // Erased for good: what the console shows after it is the user's.
  b.clock.Set(At(500));
  b.console.SetCounterSteps(30000, 60000);
  b.console.EndLine();
  EXPECT_EQ(b.terminalSink.Text(), drawn + "\r\x1b[K");
}

TEST(ProgressLine, ARunWithinASecondShowsNothingNotEvenAnErasure) {
  ProgressBench b;
  b.clock.Set(At(99));
  b.Pass(1, 0, 20000);
  b.progress.Erase();
  EXPECT_EQ(b.terminalSink.Text(), "");
}

// With standard output on the terminal the line goes before the first record does.
TEST(ProgressLine, AnOutputThatMayReachTheTerminalEndsTheLineAsWritingBegins) {
  ProgressBench b;
  b.progress.EndBeforeWriting();
  b.clock.Set(At(150));
  b.Pass(1, 0, 20000);
  ASSERT_NE(b.terminalSink.Text(), "");
  b.clock.Set(At(300));
  b.console.Write("Records written into the output file: ");
  EXPECT_TRUE(b.terminalSink.Text().ends_with("\r\x1b[K"));
  EXPECT_EQ(Shown(b.terminalSink.Text()), "");
  const size_t drawn = b.terminalSink.Text().size();
  b.console.StartCounter();
  b.console.SetCounterSteps(0, 20000);
  b.console.EndLine();
  EXPECT_EQ(b.terminalSink.Text().size(), drawn);
}

// The console behind the line counts as a terminal, so its counters are rewritten in
// place: the tail must still read as the text of a console that is none, for the one
// line of a failure.
TEST(ProgressLine, TheTailKeepsWhatAConsoleOffATerminalWrites) {
  ConsoleTail plain;
  Console plainConsole(plain);
  ProgressBench b;
  for (Console* console : {&plainConsole, &b.console}) {
    console->Write("Records written into the output file: ");
    console->StartCounter();
    console->SetCounterSteps(0, 5000);
    console->RestartCounter();
    console->SetCounterSteps(0, 4321);
    console->EndLine();
    console->WriteLine("Runtime error 5 at MergeAndWrite.");
  }
  EXPECT_EQ(b.tail.Text(), plain.Text());
  EXPECT_EQ(plain.Text(), "Records written into the output file: 4321\nRuntime error 5 at MergeAndWrite.\n");
}

TEST(ProgressLine, TheLineTellsWhatItKnows) {
  struct Case {
    std::vector<std::string> lines;
    int32_t elapsed;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, 150, "quordex: reading, 0 records, 0:01"},
      {{"Beginning pass 1 ...", "Record 7"}, 6100, "quordex: reading, 7 records, pass 1, 1:01"},
      // The spill's counter counts a pass's records only.
      {{"Beginning pass 2 ...", "Record 900", "Writing a temporary file for pass 2 ...", "Record 400"},
       372300,
       "quordex: reading, 900 records, pass 2, 1:02:03"},
      {{"Beginning pass 1 ...", "Record 3", "Records written into the output file: 3"}, 200,
       "quordex: writing, 3 of 3 records, 1 pass, 100%, 0:02"},
  };
  for (const Case& c : cases) {
    ProgressBench b;
    for (const std::string& line : c.lines) b.progress.Write(line + "\n");
    EXPECT_EQ(b.progress.Text(c.elapsed), c.text);
  }
}

TEST(ProgressLine, TheInputsShareIsEstimatedFromTheBytesOfItsFirstRecords) {
  EXPECT_DOUBLE_EQ(BytesPerRecord("ab\ncdef\ng"), 4.0);  // the cut last line is left out
  EXPECT_DOUBLE_EQ(BytesPerRecord("ab\r\ncd\r\n"), 4.0);
  EXPECT_DOUBLE_EQ(BytesPerRecord("ab\rcdef\r"), 4.0);
  EXPECT_DOUBLE_EQ(BytesPerRecord("no line end"), 0.0);
  ProgressBench b;
  b.progress.SetInput(100, 4.0);
  b.progress.Write("Beginning pass 1 ...\nRecord 30\n");
  // Never 100% before the last pass is over.
  EXPECT_EQ(b.progress.Text(0), "quordex: reading, 30 records, pass 1, about 99% of the input, 0:00");
}

// A clock that moves `step` hundredths of a second at every reading.
class MovingClock : public Clock {
 public:
  explicit MovingClock(int step) : step_(step) {}
  DateTime Now() override {
    const DateTime now = At(reading_);
    reading_ += step_;
    return now;
  }

 private:
  int step_;
  int reading_ = 0;
};

// Whole filter runs in-process, standard error a terminal or not and a clock that moves
// fast or hardly at all.
class FilterProgressRun : public ::testing::Test {
 protected:
  void SetUp() override {
    sequence = directory.Write("digits.seq", UnixText({"0 1 2 3 4 5 6 7 8 9 w"}));
    std::string input;
    for (int i = 0; i < 40000; ++i) {
      input += 'w';
      input += std::to_string(i * 7919 % 40009);
      input += '\n';
    }
    inputName = directory.Write("input.txt", input);
  }

  // Runs the filter form on `arguments` with standard error on `sink`; the exit code.
  int Run(StringSink& sink, Clock& clock, std::vector<std::string> arguments) {
    Console console(sink);
    FakePlatform& f = fake;
    Platform platform{console, f.output, f.keyboard, f.fileSystem, clock, f.heap, f.machine, f.interrupts, f.pool,
                      std::move(arguments)};
    return RunProgram(console, [&] { RunFilter(platform); });
  }
  std::vector<std::string> Sorting() const {
    return {"--sequence=" + sequence, "-T", directory.Path(), "-o", directory / "out.txt", inputName};
  }

  ScratchDirectory directory;
  FakePlatform fake;
  std::string sequence, inputName;
};

TEST_F(FilterProgressRun, ALongRunOnATerminalShowsTheLineAndLeavesNothingOnTheScreen) {
  StringSink terminal(true);
  MovingClock clock(10);
  ASSERT_EQ(Run(terminal, clock, Sorting()), 0);
  const std::string& text = terminal.Text();
  EXPECT_NE(text.find("\rquordex: reading, "), std::string::npos) << text;
  EXPECT_NE(text.find("\rquordex: writing, "), std::string::npos) << text;
  EXPECT_NE(text.find(", pass 3, about "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\r\x1b[K")) << text;
  EXPECT_EQ(Shown(text), "");
  EXPECT_EQ(ReadFile(directory / "out.txt").substr(0, 9), "w0\nw1\nw10");
}

TEST_F(FilterProgressRun, NothingOffATerminalOrWithinASecond) {
  StringSink notTerminal(false);
  MovingClock fast(10);
  ASSERT_EQ(Run(notTerminal, fast, Sorting()), 0);
  EXPECT_EQ(notTerminal.Text(), "");
  StringSink terminal(true);
  FakeClock stopped;
  ASSERT_EQ(Run(terminal, stopped, Sorting()), 0);
  EXPECT_EQ(terminal.Text(), "");
}

// A failure's one line stands alone on the screen, the progress line erased before it.
TEST_F(FilterProgressRun, AFailureLineFollowsTheErasedLine) {
  StringSink terminal(true);
  MovingClock clock(10);
  fake.fileSystem.FailRename(EIO);
  EXPECT_EQ(Run(terminal, clock, Sorting()), 2);
  EXPECT_NE(terminal.Text().find("\rquordex: writing, "), std::string::npos);
  EXPECT_EQ(Shown(terminal.Text()), "quordex: " + ErrorText(EIO) + " (run-time error 5 at MergeAndWrite)\n");
}

// On a real terminal a short run shows its output and nothing else.
TEST(FilterProgressProcess, AShortRunOnATerminalShowsOnlyItsOutput) {
  ScratchDirectory directory;
  directory.Write("digits.seq", UnixText({"0 1 2 3 4 5 6 7 8 9 w"}));
  directory.Write("in.txt", UnixText({"w2", "w10", "w1"}));
  ProcessResult result = RunOnTerminal(QuordexPath, {"--sequence=digits.seq", "-T", ".", "in.txt"}, "", directory.Path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "w1\r\nw10\r\nw2\r\n");
}

}  // namespace
}  // namespace qdx::test
