// precalc as a process: its command line, and which stream carries what.
#include <sys/stat.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/texts.h"

namespace qdx::test {
namespace {

// Three of the four tests below compare standard error from its first byte, so the banner has to
// be written before the arguments are counted or a file is looked for, on failing runs as well as
// good ones.
const std::string Banner = BannerText(32, "PRECALC 3.00", 33);

// Compared byte for byte together with the banner: a changed space or line break in the program's
// text fails the test, and so does anything printed after the last line.
const std::string Usage =
    "   PRECALC requires two arguments:\n"
    "   (1) The name of the control file.  This file specifies (a) the name of the\n"
    "file containing the arbitrary collating sequence to be used for sorting and\n"
    "(b) the location and size of the key field in the input records.  It may also\n"
    "specify (c) delimiters that determine where the key begins and ends in the key\n"
    "field and (d) how QUORDEX is to treat records that lack a key.\n"
    "   (2) The name of the text file containing the records to be sorted (the\n"
    "input file).\n"
    "\n"
    "   See QUORDEX.DOC for more detailed information.\n";

// None of the arguments begins with "-", so these runs are judged by their number alone. The two
// files exist, which leaves the count as the only thing to complain about, and "/KEYS", which the
// sorter accepts as a further argument, is here just one too many.
TEST(PrecalcCommandLine, AnythingButTwoArgumentsShowsTheUsage) {
  ScratchDirectory dir;
  dir.Write("a.ctl", "");
  dir.Write("b.txt", "");
  // The inner empty braces are a run with no arguments at all. The list's size, printed on
  // failure, tells the runs apart: 0, 1 or 3.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"a.ctl"}, {"a.ctl", "b.txt", "/KEYS"}}) {
    ProcessResult result = RunProcess(PrecalcPath, arguments, "", dir.Path());
    EXPECT_EQ(result.exitCode, 1) << arguments.size();
    EXPECT_EQ(result.standardError, Banner + Usage) << arguments.size();
    EXPECT_EQ(result.standardOutput, "");
  }
}

// The control file is checked before the input file, and both before either is read: the expected
// text has no "Reading the control file" line between banner and message. That is why an empty
// here.ctl is enough to reach the input file's check.
TEST(PrecalcCommandLine, MissingAndIrregularFilesAreNamedAsTyped) {
  ScratchDirectory dir;
  dir.Write("here.ctl", "");
  // An ASSERT, because without the directory the two "subdir" rows would still pass: a name that
  // doesn't exist gets the same "Can't find" message, and nothing would show that directories are
  // turned down.
  ASSERT_EQ(mkdir((dir / "subdir").c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The rows with /dev/zero also guard against a hang, as reading it never reaches an end. The
  // HERE.CTL row needs a file system that tells capitals from small letters; elsewhere here.ctl
  // would be opened and the message would name gone.txt instead.
  const Case cases[] = {
      // With both missing only the control file is reported.
      {{"gone.ctl", "gone.txt"}, "Can't find control file gone.ctl.\n"},
      {{"subdir", "gone.txt"}, "Can't find control file subdir.\n"},
      {{"here.ctl", "gone.txt"}, "Can't find input file gone.txt.\n"},
      {{"here.ctl", "subdir"}, "Can't find input file subdir.\n"},
      // Opened as typed: a name in capitals is another file.
      {{"HERE.CTL", "gone.txt"}, "Can't find control file HERE.CTL.\n"},
      // Only regular files are read.
      {{"/dev/zero", "gone.txt"}, "The control file /dev/zero is not a regular file.\n"},
      {{"here.ctl", "/dev/zero"}, "The input file /dev/zero is not a regular file.\n"},
  };
  for (const Case& c : cases) {
    ProcessResult result = RunProcess(PrecalcPath, c.arguments, "", dir.Path());
    EXPECT_EQ(result.exitCode, 1) << c.message;
    EXPECT_EQ(result.standardError, Banner + c.message);
    EXPECT_EQ(result.standardOutput, "");
  }
}

// A set, since a directory is listed in no particular order. It holds names only and doesn't
// descend into subdirectories, so a file rewritten under its old name goes unnoticed.
std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(PrecalcRun, ReportAloneOnStandardOutputAndNothingCreated) {
  ScratchDirectory dir;
  dir.Write("order.seq", DosText({"a { A } b { B } c { C }"}));
  dir.Write("keys.ctl", DosText({"S order.seq", "K 1 10"}));
  dir.Write("names.txt", DosText({"cab", "Abc", "123"}));
  // Taken after the last input is written and before the run, so that any difference afterwards is
  // the program's doing.
  std::set<std::string> before = Entries(dir.Path());
  ProcessResult result = RunProcess(PrecalcPath, {"keys.ctl", "names.txt"}, "", dir.Path());
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(Entries(dir.Path()), before);
  // The pass counts only records with a key: 3 read less 1 discarded gives the 2 of pass 1, while
  // the total stays 3.
  EXPECT_EQ(result.standardError,
            Banner +
                "\n"
                "Reading the control file ...\n"
                "\n"
                "Reading the arbitrary collating sequence ...\n"
                "\n"
                "Processing the file of records to be sorted ...\n"
                "\n"
                "Beginning pass 1 ...\n"
                "Record 3\n"
                "Records processed in pass 1: 2\n"
                "\n"
                "The entire file to be sorted has been processed.\n"
                "Total number of records: 3\n"
                "Records discarded because they lack keys: 1\n");
  // This comes to 8319552. Its seven digits and the two spaces before it in the row below fill the
  // nine columns that the other figures are right-aligned in; a figure of another length would
  // need other padding.
  const std::string memory = std::to_string(8388608 - 69056);
  // The record lengths cover all three records, the output size only the two that are kept: "cab"
  // and "Abc" take 3 characters and a CR LF each, 2 * 5 = 10 bytes.
  EXPECT_EQ(result.standardOutput,
            "      The entire input file can be sorted.\n"
            "\n"
            "      Number of records ......................................        3\n"
            "      Minimum record length (characters) .....................        3\n"
            "      Maximum record length (characters) .....................        3\n"
            "      Mean record length (characters) ........................        3.00\n"
            "      Number of records with a null key ......................        1\n"
            "      Minimum internal key length (bytes) ....................        7\n"
            "      Maximum internal key length (bytes) ....................        7\n"
            "      Mean internal key length (bytes) .......................        7.00\n"
            "      System memory available to QUORDEX (bytes) .............  " + memory + "\n"
            "      Number of passes .......................................        1\n"
            "      Number of temporary files required .....................        0\n"
            "      Disk storage required for temporary files (bytes) ......        0\n"
            "      Size of the output file (bytes) ........................       10\n"
            "      Estimated maximum number of similar records that could\n"
            "        be processed by QUORDEX ..............................429496730\n"
            "      Estimated disk storage for temporary files when that\n"
            "        many records are processed (bytes) ...................5153960760\n"
            // The record "123": digits that no element matches, each listed once.
            "\n"
            "      Letters and digits in the keys that no element of the sequence matches,\n"
            "      left out of the keys:\n"
            "        character   codes                    count   first line\n"
            "        1           <49>                        1            3\n"
            "        2           <50>                        1            3\n"
            "        3           <51>                        1            3\n");
}

// An example folder's control file given by path from another directory: its sequence
// is found beside it.
TEST(PrecalcRun, FindsTheSequenceBesideAControlFileGivenByPath) {
  // The program runs in the second directory, which stays empty, so a sequence name looked up only
  // from the working directory would fail. The test above can't show this, because there both
  // places are the same directory.
  ScratchDirectory german, elsewhere;
  // The examples are read from the source tree when the test runs. A file missing there makes
  // copy_file throw, which fails the test before the program is started.
  for (const std::string name : {"german.ctl", "german.seq", "input.txt"}) {
    std::filesystem::copy_file(SourceDirectory + "/examples/german/" + name, german / name);
  }
  ProcessResult result = RunProcess(PrecalcPath, {german / "german.ctl", german / "input.txt"}, "",
                                    elsewhere.Path());
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  // Only the verdict is looked for, so the example's records can change without new figures here.
  EXPECT_NE(result.standardOutput.find("      The entire input file can be sorted.\n"), std::string::npos)
      << result.standardOutput;
}

}  // namespace
}  // namespace qdx::test
