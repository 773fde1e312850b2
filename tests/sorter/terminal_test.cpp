// quordex on a terminal: the screen is cleared before the banner, and the keystroke of
// the overwrite question is read without the terminal's echo.
#include "tests/sorter/front_end_support.h"

namespace qdx::test {
namespace {

// A terminal ends each written line with CR LF.
std::string OnTerminal(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (c == '\n') shown.push_back('\r');
    shown.push_back(c);
  }
  return shown;
}

TEST(TerminalFrontEnd, ClearsTheScreenAndReadsTheAnswerWithoutEcho) {
  ScratchDirectory directory;
  directory.Write("CONTROL.CTL", DosText({"bad line"}));
  directory.Write("IN.TXT", DosText({"alpha"}));
  directory.Write("OUT.TXT", "old contents");
  // An ignored key, the answer, then a null line at the rename prompt.
  ProcessResult result = RunOnTerminal(QuordexPath, {"CONTROL.CTL", "IN.TXT", ".", "OUT.TXT"},
                                       "xn\r", directory.Path(), "(y/n) ");
  EXPECT_EQ(result.exitCode, 1);
  const std::string& screen = result.standardOutput;
  const std::string start = "\x1b[H\x1b[2J" + OnTerminal(BannerText());
  EXPECT_EQ(screen.substr(0, start.size()), start);
  // The answer shows once, as the program's own echo; the ignored key not at all.
  const std::string question = OnTerminal(
      "Output file OUT.TXT already exists.\nDo you want to overwrite it? (y/n) ");
  const std::string answer = OnTerminal("n\nEnter a different name, or a null line to quit:\n");
  ASSERT_GE(screen.size(), start.size());
  EXPECT_EQ(screen.substr(start.size(), question.size() + answer.size()), question + answer);
  EXPECT_EQ(ReadFile(directory / "OUT.TXT"), "old contents");
}

}  // namespace
}  // namespace qdx::test
