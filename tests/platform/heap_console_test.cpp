/*
 * Tests the heap's accounting, the console's counter and screen output, the report of a run-time
 * error and the building of full paths. The console tests write to a StringSink that is told
 * whether it is a terminal, since the same calls produce control sequences on one and plain text
 * off one. A counter follows a label on the current line, is started, then set, and is completed
 * by EndLine.
 */
#include <gtest/gtest.h>

#include "phases/banner.h"
#include "tests/support/fakes.h"
#include "platform/heap.h"
#include "platform/posix_platform.h"

namespace qdx {
namespace {

TEST(Heap, FreeMemoryIsWhatIsNotAllocated) {
  Heap heap(1000);
  uint8_t* a = heap.Allocate(300);
  uint8_t* b = heap.Allocate(200);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(heap.FreeMemory(), 500u);
  EXPECT_EQ(heap.Allocate(501), nullptr);
  // Gives back 200 bytes behind a. Free memory is now 200 there plus 500 at the end, 700 in two
  // pieces with b between them.
  heap.Shrink(a, 100);
  EXPECT_EQ(heap.FreeMemory(), 700u);
  EXPECT_EQ(heap.Allocate(501), nullptr);  // 700 free, but the largest piece is 500
  uint8_t* c = heap.Allocate(200);  // first fit: the gap the shrink left
  EXPECT_EQ(c, a + 100);
  heap.Release(b);
  EXPECT_EQ(heap.FreeMemory(), 700u);
  // Succeeds only if the released b was joined with the 500 free bytes after it: 200 + 500 = 700
  // in one piece.
  EXPECT_NE(heap.Allocate(700), nullptr);
  EXPECT_EQ(heap.FreeMemory(), 0u);
}

TEST(Console, CounterOffTerminalWritesOnlyTheLastValue) {
  StringSink sink;
  Console console(sink);
  console.Write("Record ");
  console.StartCounter();
  for (int i = 1; i <= 16383; ++i) console.SetCounter(i);
  console.EndLine();
  console.Write("Key array scan ");
  // Started but never set, so the line must end without a number. The 16383 of the earlier counter
  // must not carry over.
  console.StartCounter();
  console.EndLine();
  EXPECT_EQ(sink.Text(), "Record 16383\nKey array scan \n");
}

TEST(Console, CounterOnTerminalRewritesInPlaceAndShowsTheLastValue) {
  StringSink sink(true);
  Console console(sink);
  console.Write("Record ");
  console.StartCounter();
  // The first value is drawn at once, 2 to 4 never reach the terminal, and EndLine draws the
  // pending 5. Each redraw returns to the line's start, repeats the label and erases what is left
  // of a longer value.
  for (int i = 1; i <= 5; ++i) console.SetCounter(i);
  console.EndLine();
  EXPECT_EQ(sink.Text(), "Record \rRecord 1\x1b[K\rRecord 5\x1b[K\n");
}

// A count started again shows nothing until it is set, on a terminal and off one.
TEST(Console, ARestartedCounterForgetsItsValue) {
  for (bool terminal : {false, true}) {
    StringSink sink(terminal);
    Console console(sink);
    console.Write("Records ");
    console.StartCounter();
    console.SetCounter(7);
    console.RestartCounter();
    console.EndLine();
    console.Write("Records ");
    console.StartCounter();
    console.SetCounter(7);
    // On a terminal the 7 is already visible, so restarting redraws the bare label to erase it.
    // Off a terminal nothing has been written yet and the value is just dropped.
    console.RestartCounter();
    console.SetCounter(3);
    console.EndLine();
    EXPECT_EQ(sink.Text(), terminal ? "Records \rRecords 7\x1b[K\rRecords \x1b[K\n"
                                      "Records \rRecords 7\x1b[K\rRecords \x1b[K\rRecords 3\x1b[K\n"
                                    : "Records \nRecords 3\n");
  }
}

TEST(Console, BannerBoxCharactersBecomeUtf8AndScreenClearsOnlyOnTerminal) {
  StringSink plain;
  Console console(plain);
  console.ClearScreen();
  // Each box character is one byte in the input and three bytes in UTF-8. The space and x pass
  // through unchanged.
  console.Write(BoxCharactersToUtf8("\xC9\xCD\xBB\xBA\xC8\xBC x"));
  console.EndLine();
  EXPECT_EQ(plain.Text(), "\u2554\u2550\u2557\u2551\u255A\u255D x\n");
  StringSink terminal(true);
  Console screen(terminal);
  screen.ClearScreen();
  EXPECT_EQ(terminal.Text(), "\x1b[H\x1b[2J");
}

TEST(Termination, RuntimeErrorReportStartsOnItsOwnLineAndGivesTheCode) {
  FakePlatform fake;
  int code = fake.Run([&] {
    fake.console.Write("Record 12");
    // Ends the run, and its code becomes the exit code. The line "Record 12" is still open, so a
    // line end has to come before the report.
    RuntimeError(fake.console, 203, "LoadPass");
  });
  EXPECT_EQ(code, 203);
  EXPECT_EQ(fake.ConsoleText(), "Record 12\nRuntime error 203 at LoadPass.\n");
}

TEST(FullPath, IsMadeLexically) {
  // Works on the text alone, so none of these directories need exist: "." and empty parts vanish
  // and ".." removes the part before it. An absolute path ignores the second argument, and ".." at
  // the root stays there.
  EXPECT_EQ(LexicalFullPath("a/./b//c/../d", "/home/u"), "/home/u/a/b/d");
  EXPECT_EQ(LexicalFullPath("/x/../../y", "/ignored"), "/y");
  EXPECT_EQ(LexicalFullPath("..", "/"), "/");
}

}  // namespace
}  // namespace qdx
