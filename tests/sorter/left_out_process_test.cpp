// What the programs say of the letters and digits that no element of the sequence
// matches: quordex's filter form one line on standard error after its output, its
// present form nothing, and precalc its list after the report.
#include <string>

#include "tests/sorter/front_end_support.h"

namespace qdx::test {
namespace {

class LeftOutProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No Š and no digits; the apostrophe is ignored.
    directory.Write("names.seq", UnixText({"<nil> [ ' ]", "a { A } k { K } o { O } d { D } s { S }"}));
    directory.Write("names.txt", UnixText({"Koda", "\xC5\xA0koda", "Oak's", "Doak 2", "\xC5\xA0" "ad"}));
  }

  ScratchDirectory directory;
};

TEST_F(LeftOutProcessTest, FilterFormSaysHowManyAfterTheOutput) {
  ProcessResult result = RunProcess(QuordexPath, {"--sequence=names.seq", "--utf8-columns", "names.txt"}, "",
                                    directory.Path());
  EXPECT_EQ(result.exitCode, 0);
  // The order is a k o d s: Škoda sorts as "koda", before Koda by its small k; the Š
  // and the 2 are left out.
  EXPECT_EQ(result.standardOutput, UnixText({"\xC5\xA0" "ad", "\xC5\xA0koda", "Koda", "Oak's", "Doak 2"}));
  EXPECT_EQ(result.standardError,
            "quordex: 3 letters or digits in the keys match no element of the sequence and were left "
            "out; precalc lists them\n");
  // Without them, not a word.
  directory.Write("plain.txt", UnixText({"soda", "Oak's"}));
  ProcessResult plain = RunProcess(QuordexPath, {"--sequence=names.seq", "plain.txt"}, "", directory.Path());
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.standardError, "");
}

TEST_F(LeftOutProcessTest, PresentFormSaysNothingOfThem) {
  directory.Write("names.ctl", UnixText({"S names.seq", "K 1 20", "U"}));
  ProcessResult result =
      RunProcess(QuordexPath, {"names.ctl", "names.txt", ".", "sorted.txt"}, "", directory.Path());
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardError.find("left out"), std::string::npos) << result.standardError;
}

TEST_F(LeftOutProcessTest, PrecalcListsThemAfterItsReport) {
  const std::string list =
      "\n"
      "      Letters and digits in the keys that no element of the sequence matches,\n"
      "      left out of the keys:\n"
      "        character   codes                    count   first line\n"
      "        2           <50>                        1            4\n"
      "        \xC5\xA0           <197><160>                  2            2\n";
  ProcessResult utf8 = RunProcess(PrecalcPath, {"--sequence=names.seq", "--utf8-columns", "names.txt"}, "",
                                  directory.Path());
  EXPECT_EQ(utf8.exitCode, 0) << utf8.standardError;
  ASSERT_GE(utf8.standardOutput.size(), list.size());
  EXPECT_EQ(utf8.standardOutput.substr(utf8.standardOutput.size() - list.size()), list);
  // Without UTF-8 columns each byte beyond ASCII is a character: both bytes of Š.
  ProcessResult bytes = RunProcess(PrecalcPath, {"--sequence=names.seq"}, ReadFile(directory / "names.txt"),
                                   directory.Path());
  EXPECT_EQ(bytes.exitCode, 0) << bytes.standardError;
  EXPECT_NE(bytes.standardOutput.find("        \xA0           <160>                       2            2\n"
                                      "        \xC5           <197>                       2            2\n"),
            std::string::npos)
      << bytes.standardOutput;
}

}  // namespace
}  // namespace qdx::test
