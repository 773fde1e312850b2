/*
 * Checks both command lines of tblmaker: two plain names, which show a banner and end with 1 on
 * failure, and the options form, which is silent on success and ends with 2. Most tests start the
 * program in a fresh scratch directory and compare its exit code, its output and the files it
 * leaves. Faults that are hard to get from a real disk are set on a FakePlatform's file system
 * before RunTblmaker runs in process. Console text is mostly compared whole, so a change to the
 * shared banner or message constants reaches many tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// Expected on standard error directly after the banner and compared byte for byte, so line breaks
// and the double spaces between sentences count.
const std::string Usage =
    "TBLMAKER requires two arguments.  The first is the name of the file\n"
    "containing the arbitrary collating sequence specification that is to be\n"
    "processed to convert it to internal form.  The second is the name of the file\n"
    "into which the internal form of the arbitrary collating sequence is to be\n"
    "written.\n";

// The first line of the success message; each test appends "file NAME." with the name as it was
// typed.
const std::string Written =
    "The internal form of the arbitrary collating sequence has been written into\n";

// This specification needs secondary weights, so its internal form is longer than the header
// alone; the tests that need a form with a body use it.
const std::string FoldedLetters = DosText(test::FoldedLetterLines);

TEST(Tblmaker, WithoutTwoArgumentsShowsItsUsage) {
  // Tries 0, 1 and 3 names, the counts on either side of the two that are accepted. Spelling out
  // the type of the first element lets the list's type be deduced; the other braced elements
  // convert to it.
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
  // Only the banner's first line, without its line end, is compared, because a terminal may turn
  // LF into CR LF on output.
  const std::string top = Banner.substr(0, Banner.find('\n'));
  // ESC [ H moves the cursor home and ESC [ 2 J clears the screen; both must come before the first
  // character of the banner.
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
  // The name field follows the 12-byte mark and takes bytes 12 to 75: ten characters of FOLDED.SEQ
  // and 54 spaces make 64.
  EXPECT_EQ(bytes.substr(12, 64), "FOLDED.SEQ" + std::string(54, ' '));
  // An exact size also shows that no tail of the 5000 old bytes is left behind the new form.
  EXPECT_EQ(bytes.size(), InternalFormHeaderSize + 1115 + 16);  // the NodeBlock, 16 bytes in

  ProcessResult plain = RunProcess(TblmakerPath, {"plain.seq", "plain.tbl"}, "", directory.Path());
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.standardError, Banner + Written + "file plain.tbl.\n");
  // Plain entries without secondary weights or a digraph need no NodeBlock, so the file ends with
  // the header.
  EXPECT_EQ(ReadFile(directory / "plain.tbl").size(), InternalFormHeaderSize);
}

// Names are used whole, however long; the internal form's header keeps the first 64
// characters of the specification's name, its field's width.
TEST(Tblmaker, LongNamesAreUsedWhole) {
  ScratchDirectory directory;
  // 200 characters are well over the 64 of the header field but under the 255 bytes Linux allows
  // for one file name, so the name itself can be created.
  const std::string source = "sequence" + std::string(192, 's');  // 200 characters
  const std::string target = "internal" + std::string(192, 't');
  directory.Write(source, DosText({"a b"}));
  ProcessResult result = RunProcess(TblmakerPath, {source, target}, "", directory.Path());
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardError, Banner + Written + "file " + target + ".\n");
  ASSERT_TRUE(PathExists(directory / target));
  // The field is full here, with no padding: 8 characters of SEQUENCE and the first 56 of the 192
  // that follow make 64.
  EXPECT_EQ(ReadFile(directory / target).substr(12, 64), "SEQUENCE" + std::string(56, 'S'));
}

// One failing run with two plain names. The specification is stored as spec.seq and the target is
// passed as the second name; with an empty specification neither spec.seq nor its link is created.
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
      // The link's target is relative and so resolves inside the scratch directory. It gives the
      // specification a second name, which a comparison of the names alone would take for another
      // file.
      std::filesystem::create_symlink("spec.seq", directory / "link.seq");
    }
    std::filesystem::create_directory(directory / "sub");
    // Old contents in out.tbl show whether a run that fails on its specification has already
    // truncated its output.
    directory.Write("out.tbl", "kept");
    ProcessResult result = RunProcess(TblmakerPath, {"spec.seq", c.target}, "", directory.Path());
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(result.standardError, Banner + c.message) << c.name;
    EXPECT_EQ(ReadFile(directory / "out.tbl"), "kept") << c.name << ": the output is untouched";
    if (!c.specification.empty()) {
      // In the cases that name the specification or its link as output, this shows that the
      // refusal came before anything was written through either name.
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
  // Needs a temporary directory that tells letter case apart; where case is folded, both names
  // would reach one file and the test would fail.
  EXPECT_EQ(ReadFile(directory / "spec.seq"), FoldedLetters);
  EXPECT_TRUE(PathExists(directory / "SPEC.SEQ"));
}

// A specification that is not a regular file is refused before it is opened; nothing is
// written.
TEST(Tblmaker, OnlyARegularSpecificationIsRead) {
  ScratchDirectory directory;
  // Opening a FIFO for reading blocks until a writer comes, and /dev/zero never ends, so a program
  // that opened or read first would hang here instead of failing. Mode 0600 rules out missing
  // rights as the reason for the refusal.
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
    // Called before the run with the full names of the specification and the target, in that
    // order. The capacity case sets no fault, as its input alone brings the refusal.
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
    // The names are full paths, because an in-process run is given no working directory of its
    // own.
    FakePlatform fake({source, target});
    c.fault(fake.fileSystem, source, target);
    EXPECT_EQ(fake.Run([&] { RunTblmaker(fake.Get()); }), 1) << c.name;
    std::string message = c.message;
    // The scratch path is known only now, so the placeholders are filled in here. Only the first
    // of each kind is replaced, which is enough as no message holds more than one.
    if (size_t at = message.find("%S"); at != std::string::npos) message.replace(at, 2, source);
    if (size_t at = message.find("%T"); at != std::string::npos) message.replace(at, 2, target);
    EXPECT_EQ(fake.ConsoleText(), Banner + message) << c.name;
  }
}

TEST(Tblmaker, AHeapWithoutTheReservationIsARuntimeError) {
  ScratchDirectory directory;
  const std::string source = directory.Write("spec.seq", FoldedLetters);
  // One byte less than the reservation is the largest heap that must still fail. The same 203 is
  // expected as exit code and in the message.
  FakePlatform fake({source, directory / "out.tbl"}, NodeReservationSize - 1);
  EXPECT_EQ(fake.Run([&] { RunTblmaker(fake.Get()); }), 203);
  EXPECT_EQ(fake.ConsoleText(), Banner + "Runtime error 203 at CompileSequence.\n");
  // The reservation fails while compiling, and no output file may exist by then.
  EXPECT_FALSE(PathExists(directory / "out.tbl"));
}

// The names in a directory, sorted: what a run left behind.
std::vector<std::string> Names(const ScratchDirectory& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives its entries in no fixed order, so they are sorted before a
  // comparison. Expected lists must be written in the same byte order, such as link.seq, out.tbl,
  // spec.seq, sub.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TblmakerOptions, HelpAndVersionGoToStandardOutput) {
  ProcessResult help = RunProcess(TblmakerPath, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.standardError, "");
  EXPECT_TRUE(help.standardOutput.starts_with("Usage: tblmaker [OPTION]... -o FILE SPECIFICATION\n"))
      << help.standardOutput;
  EXPECT_NE(help.standardOutput.find("  -o, --output=FILE"), std::string::npos);
  // A long name may be shortened; what follows the first of the two is not read.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, {"--vers"}, {"--version", "--bogus", "-o"}}) {
    ProcessResult version = RunProcess(TblmakerPath, arguments);
    // An unknown --bogus or an -o without its name would be an error if it were read, so the 0
    // shows that reading stops at --version.
    EXPECT_EQ(version.exitCode, 0) << arguments[0];
    EXPECT_EQ(version.standardOutput, "tblmaker (QUORDEX) 3.00\n");
    EXPECT_EQ(version.standardError, "");
  }
}

TEST(TblmakerOptions, ACommandLineNotUnderstoodIsOneLineAndThePointerToTheHelp) {
  const std::string tryHelp = "Try 'tblmaker --help' for more information.\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // A lone name gets the banner and usage with exit code 1, as an earlier test expects; the "--"
  // before it in the last case selects the options form, which ends with 2 and its own message.
  const Case cases[] = {
      {{"--x"}, "unrecognized option '--x'"},
      {{"--outputs=a", "spec.seq"}, "unrecognized option '--outputs=a'"},
      {{"-x", "spec.seq"}, "invalid option -- 'x'"},
      {{"spec.seq", "-o"}, "option requires an argument -- 'o'"},
      {{"spec.seq", "--output"}, "option '--output' requires an argument"},
      {{"--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"-o", "out.tbl"}, "missing specification file operand"},
      {{"-o", "out.tbl", "spec.seq", "more.seq"}, "extra operand 'more.seq'"},
      {{"--", "spec.seq"}, "no output file: name it with -o FILE"},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    directory.Write("spec.seq", FoldedLetters);
    ProcessResult result = RunProcess(TblmakerPath, c.arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 2) << c.message;
    EXPECT_EQ(result.standardError, "tblmaker: " + c.message + "\n" + tryHelp);
    EXPECT_EQ(result.standardOutput, "");
    // Some of these command lines already name an output, as "-o out.tbl" with an extra operand
    // does; the listing shows that no file is created before the whole line is accepted.
    EXPECT_EQ(Names(directory), std::vector<std::string>{"spec.seq"}) << c.message;
  }
}

// -o writes silently what the compatible form writes, in each of its spellings, and
// replaces an existing file without a question.
TEST(TblmakerOptions, OutputIsWrittenWholeAndReplacesAnExistingFileUnasked) {
  ScratchDirectory directory;
  directory.Write("spec.seq", FoldedLetters);
  // The two-name form supplies the reference bytes. ASSERT stops the test here, since the
  // comparisons below mean nothing without them.
  ASSERT_EQ(RunProcess(TblmakerPath, {"spec.seq", "compatible.tbl"}, "", directory.Path()).exitCode, 0);
  const std::string expected = ReadFile(directory / "compatible.tbl");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-o", "out.tbl", "spec.seq"}, {"spec.seq", "-oout.tbl"},
        {"--output=out.tbl", "spec.seq"}, {"--out", "out.tbl", "--", "spec.seq"}}) {
    // The old contents are put back before each spelling; otherwise a run that wrote nothing would
    // pass on the result of the one before.
    directory.Write("out.tbl", std::string(5000, 'x'));
    ProcessResult result = RunProcess(TblmakerPath, arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 0) << arguments[0] << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.standardOutput, "");
    // The same bytes but the compile time, which may have moved on a second.
    const std::string written = ReadFile(directory / "out.tbl");
    ASSERT_EQ(written.size(), expected.size());
    // The mark and the name field, 12 + 64 = 76 bytes, must agree. Bytes 76 to 91 hold the compile
    // time and are left out, and the comparison goes on at 92.
    EXPECT_EQ(written.substr(0, 76), expected.substr(0, 76));
    EXPECT_EQ(written.substr(92), expected.substr(92));
  }
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(Names(directory), (std::vector<std::string>{"compatible.tbl", "out.tbl", "spec.seq"}));
  // A stream is written to, not replaced.
  ProcessResult piped = RunProcess(TblmakerPath, {"-o", "/dev/stdout", "spec.seq"}, "", directory.Path());
  EXPECT_EQ(piped.exitCode, 0) << piped.standardError;
  // Only the size is compared, as the compile time inside may differ from that of the reference.
  EXPECT_EQ(piped.standardOutput.size(), expected.size());
}

// Each failure is one line with the system's reason where it gave one, exit code 2, an
// existing output as it was and no file of the run left behind.
TEST(TblmakerOptions, AFailureLeavesNoFileAndTheOldOutputAsItWas) {
  struct Case {
    std::string specification;  // written as spec.seq; the arguments name it
    std::vector<std::string> arguments;
    std::string message;
  };
  // A fault in the specification is shown as FILE:LINE: and the reason, or without the line when
  // it is found only at the end; a refusal by the system carries the system's own text. /dev/full
  // can be opened, but writes to it fail for lack of space.
  const Case cases[] = {
      {"", {"-o", "out.tbl", "gone.seq"}, "gone.seq: No such file or directory"},
      {"", {"-o", "out.tbl", "sub"}, "sub: Is a directory"},
      {"", {"-o", "out.tbl", "/dev/zero"}, "/dev/zero: not a regular file"},
      {"", {"-o", "out.tbl", "-"}, "the specification is read from a file, not from standard input"},
      {DosText({"a", "f ] g"}), {"-o", "out.tbl", "spec.seq"}, "spec.seq:2: ] without preceding ["},
      {DosText({"a [ b"}), {"-o", "out.tbl", "spec.seq"}, "spec.seq: missing ] at end of file"},
      {DosText({"a"}), {"-o", "sub", "spec.seq"}, "sub: Is a directory"},
      {DosText({"a"}), {"-o", "none/out.tbl", "spec.seq"}, "none/out.tbl: No such file or directory"},
      {DosText({"a"}), {"-o", "/dev/full", "spec.seq"}, "/dev/full: No space left on device"},
      {DosText({"a"}), {"-o", "link.seq", "spec.seq"},
       "output file link.seq is the same as the specification file"},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    std::filesystem::create_directory(directory / "sub");
    directory.Write("out.tbl", "kept");
    // Must list in sorted order what is set up for the case, because the listing after the run is
    // compared with it.
    std::vector<std::string> before = {"out.tbl", "sub"};
    if (!c.specification.empty()) {
      directory.Write("spec.seq", c.specification);
      std::filesystem::create_symlink("spec.seq", directory / "link.seq");
      before = {"link.seq", "out.tbl", "spec.seq", "sub"};
    }
    ProcessResult result = RunProcess(TblmakerPath, c.arguments, "", directory.Path());
    EXPECT_EQ(result.exitCode, 2) << c.message;
    EXPECT_EQ(result.standardError, "tblmaker: " + c.message + "\n");
    EXPECT_EQ(ReadFile(directory / "out.tbl"), "kept") << c.message;
    // Comparing the whole listing also catches a leftover whose name the test does not know, such
    // as that of a temporary file.
    EXPECT_EQ(Names(directory), before) << c.message;
  }
}

// Faults on the way to the file's place, which only a fake file system makes: the new
// file is removed and the old one stands.
TEST(TblmakerOptions, AFailedWriteCloseOrRenameRemovesTheNewFile) {
  struct Case {
    std::string name;
    std::function<void(FaultyFileSystem&, const std::string&)> fault;
    // The code the fault reports; its strerror text must end the message, so the system's reason
    // has to reach the console unchanged.
    ErrorCode error;
  };
  // EXDEV is rename's error for names on two different file systems, which one scratch directory
  // cannot easily bring about.
  const Case cases[] = {
      {"a write fails",
       [](FaultyFileSystem& fs, const std::string& t) { fs.FailWriteAfter(t, 100, EIO); }, EIO},
      {"closing fails", [](FaultyFileSystem& fs, const std::string& t) { fs.FailClose(t, EIO); }, EIO},
      {"renaming fails", [](FaultyFileSystem& fs, const std::string&) { fs.FailRename(EXDEV); }, EXDEV},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    const std::string source = directory.Write("spec.seq", FoldedLetters);
    // The target exists beforehand, so each case tests a replacement: the old contents must
    // outlive a failure at any of the three steps.
    const std::string target = directory.Write("out.tbl", "kept");
    FakePlatform fake({"-o", target, source});
    c.fault(fake.fileSystem, target);
    EXPECT_EQ(fake.Run([&] { RunTblmaker(fake.Get()); }), 2) << c.name;
    EXPECT_EQ(fake.ConsoleText(), "tblmaker: " + target + ": " + std::strerror(c.error) + "\n") << c.name;
    EXPECT_EQ(ReadFile(target), "kept") << c.name;
    // Exactly the two files set up above may remain; a third name would be the new file not
    // cleaned up.
    EXPECT_EQ(Names(directory), (std::vector<std::string>{"out.tbl", "spec.seq"})) << c.name;
  }
}

}  // namespace
}  // namespace qdx
