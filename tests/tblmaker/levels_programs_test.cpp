// The three programs with a sequence of three levels and an expansion, as its text and
// as the internal form tblmaker writes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace qdx {
namespace {

using test::ProcessResult;
using test::RunProcess;

// The outer braces set ä apart from a at the second level, the inner ones set capitals apart at
// the third; ß expands to two s, so it sorts beside ss.
const std::string German =
    "a { { A } \xC3\xA4 { \xC3\x84 } }\r\n"
    "b { { B } }\r\n"
    "r { { R } }\r\n"
    "s { { S } \xC3\x9F < s s > }\r\n";
const std::string Input = "B\xC3\xA4r\nbar\nb\xC3\xA4r\nBar\n\xC3\x9F\nss\nSs\nrs\n";

TEST(LevelsPrograms, TheTextAndItsInternalFormSortAlike) {
  test::ScratchDirectory directory;
  directory.Write("german.seq", German);
  directory.Write("input.txt", Input);
  ProcessResult made = RunProcess(test::TblmakerPath, {"-o", "german.qdx", "german.seq"}, "", directory.Path());
  ASSERT_EQ(made.exitCode, 0) << made.standardError;
  // The mark is eleven characters and a line feed, so the comparison takes 12 bytes.
  EXPECT_EQ(test::ReadFile(directory / "german.qdx").substr(0, 12), "<QdxLevels>\n");

  // An umlaut outweighs a capital, so Bar stands before bär; ß has the letters of ss and follows
  // both ss and Ss.
  const std::string sorted = "bar\nBar\nb\xC3\xA4r\nB\xC3\xA4r\nrs\nss\nSs\n\xC3\x9F\n";
  for (const std::string sequence : {"german.seq", "german.qdx"}) {
    ProcessResult result = RunProcess(test::QuordexPath, {"--sequence=" + sequence, "input.txt"}, "",
                                      directory.Path());
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, sorted) << sequence;
    // Reversed keys: the third level, reversed, decides first; the two forms agree.
    ProcessResult reversed = RunProcess(
        test::QuordexPath, {"--sequence=" + sequence, "--reverse-key", "input.txt"}, "", directory.Path());
    EXPECT_EQ(reversed.exitCode, 0) << reversed.standardError;
    // Read from the end, the capital of Ss comes second and that of Bär third, so Ss sorts last.
    EXPECT_EQ(reversed.standardOutput, "bar\nrs\nss\nb\xC3\xA4r\n\xC3\x9F\nBar\nB\xC3\xA4r\nSs\n") << sequence;
    ProcessResult predicted = RunProcess(test::PrecalcPath, {"--sequence=" + sequence, "input.txt"}, "",
                                         directory.Path());
    EXPECT_EQ(predicted.exitCode, 0) << predicted.standardError;
    // Both forms must predict the same longest key, so the loop expects 11 bytes twice.
    EXPECT_NE(predicted.standardOutput.find("Maximum internal key length (bytes) ....................       11"),
              std::string::npos)
        << predicted.standardOutput;
  }
}

TEST(LevelsPrograms, TblmakerNamesTheLineOfAMalformedExpansion) {
  test::ScratchDirectory directory;
  directory.Write("bad.seq", "a\r\nb < a >\r\n");
  ProcessResult result = RunProcess(test::TblmakerPath, {"-o", "bad.qdx", "bad.seq"}, "", directory.Path());
  // The -o form ends with 2 on a faulty specification; lines count from 1, so the < on the second
  // line is reported as 2.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.standardError, "tblmaker: bad.seq:2: < outside a list bracketed by { and }\n");
  EXPECT_FALSE(test::PathExists(directory / "bad.qdx"));
}

}  // namespace
}  // namespace qdx
