// Console text as a value: a recorder console writes what the console would show from
// its place, and Play shows it and goes on from where the recorder left off, so the
// console reads as if it had written everything itself, on a terminal and off one.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "tests/support/fakes.h"

namespace qdx::test {
namespace {

// A counter opened before the recorder is made, counted on in the recorder, and closed
// after the text is played; then a line of the console's own.
void WriteAcrossTheBoundary(Console& console, bool recorded) {
  console.Write("Record ");
  console.StartCounter();
  for (int value = 1; value <= 1500; ++value) console.SetCounter(value);
  StringSink recording;
  Console recorder = console.Recorder(recording);
  Console& second = recorded ? recorder : console;
  for (int value = 1501; value <= 2500; ++value) second.SetCounter(value);
  second.EndLine();
  second.Write("Record ");
  second.StartCounter();
  second.SetCounterSteps(0, 1200);
  if (recorded) console.Play(recorder, recording.Text());
  console.SetCounter(1300);
  console.EndLine();
  console.WriteLine("done");
}

TEST(ConsoleRecorder, PlayedTextReadsAsIfTheConsoleHadWrittenIt) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "not a terminal");
    StringSink direct(terminal), played(terminal);
    Console directConsole(direct), playedConsole(played);
    WriteAcrossTheBoundary(directConsole, false);
    WriteAcrossTheBoundary(playedConsole, true);
    EXPECT_EQ(direct.Text(), played.Text());
    EXPECT_TRUE(playedConsole.AtLineStart());
    if (terminal) {
      EXPECT_NE(std::string::npos, played.Text().find("\rRecord 1995\x1b[K\rRecord 2500\x1b[K\n")) << played.Text();
      EXPECT_NE(std::string::npos, played.Text().find("\rRecord 998\x1b[K\rRecord 1300\x1b[K\ndone\n"))
          << played.Text();
    } else {
      EXPECT_EQ("Record 2500\nRecord 1300\ndone\n", played.Text());
    }
  }
}

// Counting by steps shows what counting one by one shows.
TEST(ConsoleRecorder, CounterStepsShowWhatSingleStepsShow) {
  for (bool terminal : {false, true}) {
    StringSink one(terminal), steps(terminal);
    Console byOne(one), bySteps(steps);
    for (Console* console : {&byOne, &bySteps}) {
      console->Write("Record ");
      console->StartCounter();
    }
    for (int value = 1; value <= 5000; ++value) byOne.SetCounter(value);
    int64_t from = 0;
    for (int64_t to : {1, 2, 996, 998, 1994, 3000, 5000}) {
      bySteps.SetCounterSteps(from, to);
      from = to;
    }
    byOne.EndLine();
    bySteps.EndLine();
    EXPECT_EQ(one.Text(), steps.Text());
  }
}

}  // namespace
}  // namespace qdx::test
