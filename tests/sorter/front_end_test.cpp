// The sorter's driver: the banner, the order of its phases, the loading messages a user
// meets after the command line, and the closing time line.
#include <filesystem>

#include "engine/collating_engine.h"
#include "tests/support/fakes.h"
#include "sorter/elapsed_time.h"
#include "sorter/quordex.h"
#include "tests/sorter/front_end_support.h"

namespace qdx::test {
namespace {

// The date is fixed, so the cases differ in time of day alone; the end of the case across midnight
// carries the same date as its start.
DateTime At(int hour, int minute, int second, int hundredths = 0) {
  return DateTime{1993, 3, 5, hour, minute, second, hundredths};
}

// Counts UTF-8 characters, not bytes.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  // A UTF-8 continuation byte has 10 as its top two bits, so the mask 0xC0 leaves 0x80; any other
  // byte starts a character. The bytes C3 A9 thus count as one.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

TEST(DriverTimeLine, ShowsOnlyThePiecesThatAreNeeded) {
  struct Case {
    DateTime start, end;
    std::string line;
  };
  const Case cases[] = {
      {At(9, 0, 0), At(9, 0, 7), "Time: 7 sec"},
      {At(9, 0, 0), At(9, 2, 0), "Time: 2 min 0 sec"},
      {At(9, 0, 0), At(10, 0, 5), "Time: 1 hr 0 min 5 sec"},
      {At(9, 0, 0), At(10, 2, 3), "Time: 1 hr 2 min 3 sec"},
      {At(23, 59, 50), At(0, 0, 15), "Time: 25 sec"},  // across midnight
      {At(12, 30, 1, 10), At(12, 30, 1, 95), "Time: 0 sec"},
      {At(0, 0, 0), At(23, 59, 59), "Time: 23 hr 59 min 59 sec"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.clock.Set(c.start);
    fake.clock.Push(c.end);
    // The start is read in its own statement because C++ leaves the evaluation order of arguments
    // open, and the first Now() has to be the start. Across midnight the two values are 86390 and
    // 15: the difference of -86375 plus a day's 86400 gives the 25 seconds expected.
    int32_t start = SecondsSinceMidnight(fake.clock.Now());
    ReportElapsedTime(fake.console, start, SecondsSinceMidnight(fake.clock.Now()));
    EXPECT_EQ(fake.ConsoleText(), "\n" + c.line + "\n");
  }
}

TEST(DriverBanner, ComesFirstAndIsFollowedByTheFrontEndsMessages) {
  FakePlatform fake;
  EXPECT_EQ(fake.Run([&] { RunQuordex(fake.Get()); }), 1);
  const std::string& text = fake.ConsoleText();
  ASSERT_EQ(text.substr(0, BannerText().size()), BannerText());
  // Three lines of 79 characters each, so that none wraps on an 80-column screen.
  std::string banner = BannerText();
  for (size_t start = 0, end; (end = banner.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_EQ(CharacterCount(banner.substr(start, end - start)), 79u);
  }
  EXPECT_EQ(text.substr(BannerText().size(), 36), "   QUORDEX requires four arguments:\n");
  EXPECT_EQ(text.find("Time:"), std::string::npos);
}

// Runs with real files in a scratch directory, up to the collating sequence.
class DriverRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lines are out of order, so an output file that merely copied the input could not pass
    // for a sorted one.
    directory.Write("IN.TXT", DosText({"charlie", "alpha", "bravo"}));
    directory.Write("ORDER.SEQ", DosText({"* the letters in order", "a b c d e f g h i j k l m",
                                          "n o p q r s t u v w x y z"}));
  }

  void WriteControl(const std::string& sequenceFile) {
    directory.Write("CONTROL.CTL", DosText({"S " + sequenceFile, "K 1 10"}));
  }

  ProcessResult Run() { return RunQuordexIn(directory, {"CONTROL.CTL", "IN.TXT", ".", "OUT.TXT"}); }

  // The console text up to the loading of the sequence. Failing runs are compared in full with
  // this plus their message, so a time line or other later output would fail them.
  const std::string LoadingStart =
      "\nReading the control file ...\n\nReading the arbitrary collating sequence ...\n";
  ScratchDirectory directory;
};

TEST_F(DriverRunTest, SequenceFileThatCannotBeLoadedEndsTheRun) {
  WriteControl("nosuch.seq");
  ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 1);
  // The name as the control file writes it, not in upper case.
  EXPECT_EQ(AfterBanner(result), LoadingStart + "Unable to open file nosuch.seq.\n");
  EXPECT_EQ(ReadFile(directory / "OUT.TXT"), "");
}

TEST_F(DriverRunTest, SyntaxErrorShowsItsLine) {
  directory.Write("BAD.SEQ", DosText({"a", "[ b", "[ c", "]"}));
  WriteControl("BAD.SEQ");
  ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result), LoadingStart + "[ after earlier unmatched [ in line 3:\n[ c\n");
}

TEST_F(DriverRunTest, InternalFormFileCutInsideItsNodesIsAReadError) {
  // A two-letter element makes the table keep its nodes in the file.
  directory.Write("NODES.SPC", DosText({"a", "ch", "b"}));
  const std::string full = directory / "NODES.TBL";
  {
    FakePlatform fake;
    CollatingEngine engine(fake.Get());
    int16_t lineNumber = 0;
    std::string lineText;
    ASSERT_EQ(engine.CompileSequence(directory / "NODES.SPC", lineNumber, lineText), SequenceError::Ok);
    ASSERT_EQ(engine.SaveInternalForm(full), InternalFormSaveError::Ok);
  }
  // The file must be longer than the cut at 1654 bytes, since resize_file would otherwise lengthen
  // it with zeros and nothing would be missing from it.
  ASSERT_GT(std::filesystem::file_size(full), 1638u + 16u);
  std::filesystem::resize_file(full, 1638 + 16);
  WriteControl("NODES.TBL");
  ProcessResult result = Run();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result), LoadingStart + "Error while reading from file NODES.TBL.\n");
}

TEST_F(DriverRunTest, SuccessfulRunEndsWithTheTimeLine) {
  // In-process, names are relative to the test's own directory.
  WriteControl(directory / "ORDER.SEQ");
  FakePlatform fake({directory / "CONTROL.CTL", directory / "IN.TXT", directory.Path(),
                     directory / "OUT.TXT"});
  // From 9:05:07 (32707 seconds) to 9:06:10 (32770 seconds) is 63 seconds, hence 1 min 3 sec.
  fake.clock.Set(At(9, 5, 7));
  fake.clock.Push(At(9, 6, 10));
  EXPECT_EQ(fake.Run([&] { RunQuordex(fake.Get()); }), 0) << fake.ConsoleText();
  const std::string& text = fake.ConsoleText();
  EXPECT_EQ(text.substr(0, BannerText().size()), BannerText());
  const std::string timeLine = "\n\nTime: 1 min 3 sec\n";
  // This has to stop the test when the text is too short: the unsigned subtraction below would
  // wrap round and substr would throw.
  ASSERT_GE(text.size(), timeLine.size());
  EXPECT_EQ(text.substr(text.size() - timeLine.size()), timeLine);
  EXPECT_EQ(ReadFile(directory / "OUT.TXT"), DosText({"alpha", "bravo", "charlie"}));
}

}  // namespace
}  // namespace qdx::test
