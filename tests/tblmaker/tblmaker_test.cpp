#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "engine/collating_engine.h"
#include "phases/file_names.h"
#include "tests/support/fakes.h"
#include "tblmaker/tblmaker.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/texts.h"

namespace qdx {
namespace {

using test::DosText;
using test::PathExists;
using test::ProcessResult;
using test::ReadFile;
using test::RunProcess;
using test::ScratchDirectory;
using test::TblmakerPath;

// The banner as the console shows it: the code page 437 box in UTF-8, 77 characters wide.
const std::string Banner = test::BannerText(26, "TBLMAKER (Version 2.00)", 26);

const std::string Usage =
    "TBLMAKER requires two arguments.  The first is the name of the file\n"
    "containing the arbitrary collating sequence specification that is to be\n"
    "processed to convert it to internal form.  The second is the name of the file\n"
    "into which the internal form of the arbitrary collating sequence is to be\n"
    "written.\n";

const std::string Written =
    "The internal form of the arbitrary collating sequence has been written into\n";

const std::string FoldedLetters = DosText(test::FoldedLetterLines);

TEST(Tblmaker, WithoutTwoArgumentsShowsItsUsage) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"one.seq"}, {"one.seq", "two.tbl", "three"}}) {
    ScratchDirectory directory;
    ProcessResult result = RunProcess(TblmakerPath, arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 1) << arguments.size();
    EXPECT_EQ(result.standardError, Banner + Usage) << arguments.size();
    EXPECT_EQ(result.standardOutput, "");
  }
}

TEST(Tblmaker, ClearsTheScreenOfATerminalFirst) {
  ProcessResult result = test::RunOnTerminal(TblmakerPath, {}, "");
  EXPECT_EQ(result.exitCode, 1);
  const std::string top = Banner.substr(0, Banner.find('\n'));
  const std::string cleared = "\x1b[H\x1b[2J" + top;
  EXPECT_EQ(result.standardOutput.substr(0, cleared.size()), cleared);
}

// The messages name the file as typed; the header keeps the specification's name in
// capitals, its format.
TEST(Tblmaker, WritesTheInternalFormAndNamesItAsTyped) {
  ScratchDirectory directory;
  directory.Write("folded.seq", FoldedLetters);
  directory.Write("plain.seq", DosText({"a b c", "d"}));
  directory.Write("old.tbl", std::string(5000, 'x'));  // replaced without a question

  ProcessResult folded = RunProcess(TblmakerPath, {"folded.seq", "old.tbl"}, "", directory.Path());
  EXPECT_EQ(folded.exitCode, 0);
  EXPECT_EQ(folded.standardError, Banner + Written + "file old.tbl.\n");
  const std::string bytes = ReadFile(directory / "old.tbl");
  EXPECT_EQ(bytes.substr(0, 12), "\xAEQdxOrdFile\xAF");
  EXPECT_EQ(bytes.substr(12, 64), "FOLDED.SEQ" + std::string(54, ' '));
  EXPECT_EQ(bytes.size(), InternalFormHeaderSize + 1115 + 16);  // the NodeBlock, 16 bytes in

  ProcessResult plain = RunProcess(TblmakerPath, {"plain.seq", "plain.tbl"}, "", directory.Path());
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.standardError, Banner + Written + "file plain.tbl.\n");
  EXPECT_EQ(ReadFile(directory / "plain.tbl").size(), InternalFormHeaderSize);
}

// Names are used whole, however long; the internal form's header keeps the first 64
// characters of the specification's name, its field's width.
TEST(Tblmaker, LongNamesAreUsedWhole) {
  ScratchDirectory directory;
  const std::string source = "sequence" + std::string(192, 's');  // 200 characters
  const std::string target = "internal" + std::string(192, 't');
  directory.Write(source, DosText({"a b"}));
  ProcessResult result = RunProcess(TblmakerPath, {source, target}, "", directory.Path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, Banner + Written + "file " + target + ".\n");
  ASSERT_TRUE(PathExists(directory / target));
  EXPECT_EQ(ReadFile(directory / target).substr(12, 64), "SEQUENCE" + std::string(56, 'S'));
}

struct FailureCase {
  std::string name;
  std::string specification;  // empty: no specification file
  std::string target;
  std::string message;        // after the banner
};

TEST(Tblmaker, EveryFailureShowsItsMessageAndEndsWithCode1) {
  const std::string sevenLines = DosText({"a", "b", "* six lines are fine", "c", "", "d e", "f ] g"});
  const std::vector<FailureCase> cases = {
      {"a missing specification", "", "out.tbl", "Unable to open file spec.seq.\n"},
      {"a syntax error on line 7", sevenLines, "out.tbl", "] without preceding [ in line 7:\nf ] g\n"},
      {"a missing ]", DosText({"a [ b"}), "out.tbl", "Missing ] at end of file.\n"},
      {"a missing }", DosText({"a { b", "c"}), "out.tbl", "Missing } at end of file.\n"},
      {"a directory as output", DosText({"a"}), "sub", "Unable to open file sub.\n"},
      {"a full disk", DosText({"a"}), "/dev/full", "Error while writing into file /dev/full.\n"},
      {"the specification as output", DosText({"a"}), "spec.seq",
       "Output file spec.seq is the same as the specification file!\n"},
      {"a link to the specification as output", DosText({"a"}), "link.seq",
       "Output file link.seq is the same as the specification file!\n"},
  };
  for (const FailureCase& c : cases) {
    ScratchDirectory directory;
    if (!c.specification.empty()) {
      directory.Write("spec.seq", c.specification);
      std::filesystem::create_symlink("spec.seq", directory / "link.seq");
    }
    std::filesystem::create_directory(directory / "sub");
    directory.Write("out.tbl", "kept");
    ProcessResult result = RunProcess(TblmakerPath, {"spec.seq", c.target}, "", directory.Path());
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(result.standardError, Banner + c.message) << c.name;
    EXPECT_EQ(ReadFile(directory / "out.tbl"), "kept") << c.name << ": the output is untouched";
    if (!c.specification.empty()) {
      EXPECT_EQ(ReadFile(directory / "spec.seq"), c.specification) << c.name << ": the specification too";
    }
  }
}

// A name that differs from the specification's only in letter case is another file on
// this file system: it is written, and the specification is kept.
TEST(Tblmaker, AnOutputDifferingOnlyInCaseIsAnotherFile) {
  ScratchDirectory directory;
  directory.Write("spec.seq", FoldedLetters);
  ProcessResult result = RunProcess(TblmakerPath, {"spec.seq", "SPEC.SEQ"}, "", directory.Path());
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(ReadFile(directory / "spec.seq"), FoldedLetters);
  EXPECT_TRUE(PathExists(directory / "SPEC.SEQ"));
}

// A specification that is not a regular file is refused before it is opened; nothing is
// written.
TEST(Tblmaker, OnlyARegularSpecificationIsRead) {
  ScratchDirectory directory;
  ASSERT_EQ(mkfifo((directory / "fifo").c_str(), 0600), 0);
  for (const std::string& source : {std::string("/dev/zero"), std::string("fifo")}) {
    ProcessResult result = RunProcess(TblmakerPath, {source, "out.tbl"}, "", directory.Path());
    EXPECT_EQ(result.exitCode, 1) << source;
    EXPECT_EQ(result.standardError,
              Banner + "The specification file " + source + " is not a regular file.\n");
    EXPECT_FALSE(PathExists(directory / "out.tbl")) << source;
  }
}

// Faults that only a fake file system can make, and the capacity refusal.
TEST(Tblmaker, FileFaultsInProcess) {
  struct Case {
    std::string name;
    std::string specification;
    std::function<void(FaultyFileSystem&, const std::string&, const std::string&)> fault;
    std::string message;  // %S: the specification's name, %T: the target's
  };
  std::string tooLarge;
  for (int i = 0; i < 245; ++i) tooLarge += std::to_string(1000 + i) + std::string(251, 'x') + "\r\n";
  const std::vector<Case> cases = {
      {"reading fails", DosText({"a", "b"}),
       [](FaultyFileSystem& fs, const std::string& s, const std::string&) { fs.FailReadAfter(s, 2, EIO); },
       "Error while reading from file %S.\n"},
      {"closing the specification fails", DosText({"a"}),
       [](FaultyFileSystem& fs, const std::string& s, const std::string&) { fs.FailClose(s, EIO); },
       "Error while closing file %S.\n"},
      {"closing the output fails", DosText({"a"}),
       [](FaultyFileSystem& fs, const std::string&, const std::string& t) { fs.FailClose(t, EIO); },
       "Errow while closing file %T.\n"},
      {"a specification too large", tooLarge,
       [](FaultyFileSystem&, const std::string&, const std::string&) {},
       "Collating sequence too large for its table in line 245:\n1244" + std::string(251, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    const std::string source = directory.Write("spec.seq", c.specification);
    const std::string target = directory / "out.tbl";
    FakePlatform fake({source, target});
    c.fault(fake.fileSystem, source, target);
    EXPECT_EQ(fake.Run([&] { RunTblmaker(fake.Get()); }), 1) << c.name;
    std::string message = c.message;
    if (size_t at = message.find("%S"); at != std::string::npos) message.replace(at, 2, source);
    if (size_t at = message.find("%T"); at != std::string::npos) message.replace(at, 2, target);
    EXPECT_EQ(fake.ConsoleText(), Banner + message) << c.name;
  }
}

TEST(Tblmaker, AHeapWithoutTheReservationIsARuntimeError) {
  ScratchDirectory directory;
  const std::string source = directory.Write("spec.seq", FoldedLetters);
  FakePlatform fake({source, directory / "out.tbl"}, NodeReservationSize - 1);
  EXPECT_EQ(fake.Run([&] { RunTblmaker(fake.Get()); }), 203);
  EXPECT_EQ(fake.ConsoleText(), Banner + "Runtime error 203 at CompileSequence.\n");
  EXPECT_FALSE(PathExists(directory / "out.tbl"));
}

}  // namespace
}  // namespace qdx
