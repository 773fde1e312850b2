// The command line and the file checks, seen as a user sees them: quordex run as a
// process in a scratch directory, answers fed to its standard input. The free-space
// check runs in-process, where the free space can be set.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

#include "tests/support/fakes.h"
#include "sorter/command_line.h"
#include "tests/sorter/front_end_support.h"

namespace qdx::test {
namespace {

const std::string UsageText =
    "   QUORDEX requires four arguments:\n"
    "   (1) The name of the control file.  This file specifies (a) the name of the\n"
    "file containing the arbitrary collating sequence to be used for sorting and\n"
    "(b) the location and size of the key field in the input records.  It may also\n"
    "specify (c) delimiters that determine where the key begins and ends in the key\n"
    "field and (d) how QUORDEX is to treat records that lack a key.\n"
    "   (2) The name of the text file containing the records to be sorted (the\n"
    "input file).\n"
    "   (3) The path specifying where temporary files created by the program are to\n"
    "be placed.\n"
    "   (4) The name to be given to the output file.\n"
    "\n"
    "   The output is normally a text file containing the records of the input file\n"
    "in sorted order.  If, however, the option /KEYS is specified following the\n"
    "last argument, the output will be a binary file consisting of the internal\n"
    "sort keys in sorted order, with each key accompanied by the location of the\n"
    "corresponding record in the input file.\n"
    "\n"
    "   See QUORDEX.DOC for more detailed information.\n";

const std::string RenamePrompt = "Enter a different name, or a null line to quit:\n";

// The control file of these tests is refused at its first line, so a run that gets past
// the command line ends right after it, with the output file already created.
const std::string ControlFailure = "\nReading the control file ...\nInvalid line:\nbad line\n";

std::string SameAsInput(const std::string& shown) {
  return "Output file " + shown + " is the same as the input file!\n"
         "This isn't permitted; the output file must be different from the input file.\n";
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory.Write("CONTROL.CTL", DosText({"bad line"}));
    directory.Write("IN.TXT", Input);
    ASSERT_EQ(mkdir((directory / "tmp").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((directory / "fifo").c_str(), 0600), 0);
  }

  ProcessResult Run(const std::vector<std::string>& arguments, const std::string& input = "") {
    return RunQuordexIn(directory, arguments, input);
  }

  // The names in the scratch directory, hidden ones too.
  std::set<std::string> DirectoryEntries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // What the fixture made, with `more`.
  static std::set<std::string> Entries(std::initializer_list<std::string> more) {
    std::set<std::string> names(more);
    names.insert("fifo");
    return names;
  }

  const std::string Input = DosText({"beta", "alpha"});
  ScratchDirectory directory;
};

TEST_F(CommandLineTest, WrongArgumentCountShowsUsageBeforeAnyFileIsExamined) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nosuch.ctl", "nosuch.txt", "nosuch"},
      {"nosuch.ctl", "nosuch.txt", "nosuch", "out.txt", "/KEYS", "extra"},
  };
  for (const auto& arguments : cases) {
    ProcessResult result = Run(arguments);
    EXPECT_EQ(result.exitCode, 1) << arguments.size() << " arguments";
    EXPECT_EQ(AfterBanner(result), UsageText) << arguments.size() << " arguments";
  }
}

TEST_F(CommandLineTest, FifthArgumentMustBeKeysInAnyCase) {
  for (std::string option : {"/KEY", "-KEYS", "/KEYS2", "/keyz", ""}) {
    ProcessResult result = Run({"nosuch.ctl", "nosuch.txt", "nosuch", "out.txt", option});
    EXPECT_EQ(result.exitCode, 1) << option;
    EXPECT_EQ(AfterBanner(result), "Invalid option: " + option + "\n") << option;
  }
  // Accepted options let the run go on to the files.
  for (std::string option : {"/KEYS", "/keys", "/Keys"}) {
    ProcessResult result = Run({"nosuch.ctl", "nosuch.txt", "nosuch", "out.txt", option});
    EXPECT_EQ(AfterBanner(result), "Can't find control file nosuch.ctl.\n") << option;
  }
}

TEST_F(CommandLineTest, FilesAreCheckedInOrderAndOnlyTheFirstFailureIsReported) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const Case cases[] = {
      {{"nosuch.ctl", "nosuch.txt", "nosuch", "out.txt"}, "Can't find control file nosuch.ctl."},
      {{"tmp", "IN.TXT", "tmp", "out.txt"}, "Can't find control file tmp."},
      {{"CONTROL.CTL", "nosuch.txt", "nosuch", "out.txt"}, "Can't find input file nosuch.txt."},
      {{"CONTROL.CTL", "tmp", "tmp", "out.txt"}, "Can't find input file tmp."},
      {{"CONTROL.CTL", "IN.TXT", "nosuch", "out.txt"}, "Invalid directory for temporary files: nosuch"},
      {{"CONTROL.CTL", "IN.TXT", "IN.TXT", "out.txt"}, "Invalid directory for temporary files: IN.TXT"},
      // Only regular files are read: a device never ends, a pipe cannot be read twice.
      {{"/dev/zero", "IN.TXT", "tmp", "out.txt"}, "The control file /dev/zero is not a regular file."},
      {{"fifo", "IN.TXT", "tmp", "out.txt"}, "The control file fifo is not a regular file."},
      {{"CONTROL.CTL", "/dev/zero", "tmp", "out.txt"}, "The input file /dev/zero is not a regular file."},
      {{"CONTROL.CTL", "fifo", "tmp", "out.txt"}, "The input file fifo is not a regular file."},
      // Standard input of these runs is a pipe.
      {{"CONTROL.CTL", "/dev/stdin", "tmp", "out.txt"}, "The input file /dev/stdin is not a regular file."},
  };
  for (const Case& c : cases) {
    ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.exitCode, 1) << c.message;
    EXPECT_EQ(AfterBanner(result), c.message + "\n");
    EXPECT_FALSE(PathExists(directory / "out.txt")) << c.message;
  }
}

TEST_F(CommandLineTest, OutputReachingTheInputFileIsRefused) {
  ASSERT_EQ(link((directory / "IN.TXT").c_str(), (directory / "HARD.TXT").c_str()), 0);
  ASSERT_EQ(symlink("IN.TXT", (directory / "SOFT.TXT").c_str()), 0);
  struct Case {
    std::string output, shown;
  };
  const Case cases[] = {
      {"tmp/../IN.TXT", "tmp/../IN.TXT"},
      {directory / "IN.TXT", directory / "IN.TXT"},
      {"HARD.TXT", "HARD.TXT"},
      {"SOFT.TXT", "SOFT.TXT"},
  };
  for (const Case& c : cases) {
    ProcessResult result = Run({"CONTROL.CTL", "IN.TXT", "tmp", c.output});
    EXPECT_EQ(result.exitCode, 1) << c.output;
    EXPECT_EQ(AfterBanner(result), SameAsInput(c.shown) + RenamePrompt) << c.output;
    EXPECT_EQ(ReadFile(directory / "IN.TXT"), Input) << c.output;
  }
}

// The file system tells letter case apart, so a name that differs from the input's only
// in case is another file: it is created, and the input is left alone.
TEST_F(CommandLineTest, OutputDifferingFromTheInputOnlyInCaseIsAnotherFile) {
  ProcessResult result = Run({"CONTROL.CTL", "IN.TXT", "tmp", "in.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result), ControlFailure);
  EXPECT_EQ(ReadFile(directory / "IN.TXT"), Input);
  EXPECT_EQ(ReadFile(directory / "in.txt"), "");
}

TEST_F(CommandLineTest, ExistingOutputIsOverwrittenOnlyAfterYes) {
  struct Case {
    std::string keys;
    std::string echo;
    bool overwritten;
  };
  const Case cases[] = {
      {"y", "y", true},
      {"Y", "Y", true},
      {"xq \nY", "Y", true},  // other keys are ignored without a sign
      {"n", "n", false},
      {"abN", "N", false},
      {"", "N", false},  // the end of input answers no
      {"zz", "N", false},
  };
  for (const Case& c : cases) {
    directory.Write("OUT.TXT", "old contents");
    ProcessResult result = Run({"CONTROL.CTL", "IN.TXT", "tmp", "OUT.TXT"}, c.keys);
    EXPECT_EQ(result.exitCode, 1) << c.keys;
    EXPECT_EQ(AfterBanner(result),
              "Output file OUT.TXT already exists.\nDo you want to overwrite it? (y/n) " + c.echo +
                  "\n" + (c.overwritten ? ControlFailure : RenamePrompt))
        << c.keys;
    // The new output replaces the old one only when complete: a later phase failed.
    EXPECT_EQ(ReadFile(directory / "OUT.TXT"), "old contents") << c.keys;
    EXPECT_EQ(DirectoryEntries(), Entries({"CONTROL.CTL", "IN.TXT", "OUT.TXT", "tmp"})) << c.keys;
  }
}

TEST_F(CommandLineTest, RenamePromptLoopsUntilAFileIsCreated) {
  directory.Write("OUT.TXT", "old contents");
  // No, then the input itself, then a directory, then a name of spaces, which is a name.
  ProcessResult result =
      Run({"CONTROL.CTL", "IN.TXT", "tmp", "OUT.TXT"}, "nIN.TXT\ntmp\r\n   \n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result),
            "Output file OUT.TXT already exists.\nDo you want to overwrite it? (y/n) n\n" +
                RenamePrompt + SameAsInput("IN.TXT") + RenamePrompt +
                "Can't open output file tmp.\n" + RenamePrompt + ControlFailure);
  EXPECT_EQ(ReadFile(directory / "OUT.TXT"), "old contents");
  // The name of spaces was created, and removed again when the run failed.
  EXPECT_EQ(DirectoryEntries(), Entries({"CONTROL.CTL", "IN.TXT", "OUT.TXT", "tmp"}));
}

TEST_F(CommandLineTest, NullLineAtTheRenamePromptEndsTheRunSilently) {
  for (std::string typed : {"\n", "\r\n", ""}) {
    ProcessResult result = Run({"CONTROL.CTL", "IN.TXT", "tmp", "tmp"}, typed);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(AfterBanner(result), "Can't open output file tmp.\n" + RenamePrompt);
  }
}

// A run that fails leaves no output of any name, and no lock, behind.
TEST_F(CommandLineTest, LaterFatalErrorLeavesNoOutput) {
  ProcessResult result = Run({"CONTROL.CTL", "IN.TXT", "tmp", "new.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result), ControlFailure);
  EXPECT_EQ(DirectoryEntries(), Entries({"CONTROL.CTL", "IN.TXT", "tmp"}));
  EXPECT_TRUE(std::filesystem::is_empty(directory / "tmp"));
}

// The same two early refusals as a user meets them, by permissions; the superuser
// passes every permission check, so there the in-process tests below stand alone.
TEST_F(CommandLineTest, PermissionsAreCheckedBeforeTheOutputIsSettled) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  ASSERT_EQ(chmod((directory / "IN.TXT").c_str(), 0), 0);
  ProcessResult result = Run({"CONTROL.CTL", "IN.TXT", "tmp", "out.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result), "Unable to open file IN.TXT.\n");
  ASSERT_EQ(chmod((directory / "IN.TXT").c_str(), 0600), 0);
  ASSERT_EQ(chmod((directory / "tmp").c_str(), 0500), 0);
  result = Run({"CONTROL.CTL", "IN.TXT", "tmp", "out.txt"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(AfterBanner(result), "Can't write into the directory for temporary files: tmp\n");
  EXPECT_FALSE(PathExists(directory / "out.txt"));
}

// In-process: the settings that the check leaves, and the free-space check.
class CommandLineSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control = directory.Write("CONTROL.CTL", DosText({"S seq", "K 1 5"}));
    input = directory.Write("IN.TXT", DosText({"beta", "alpha"}));
    output = directory / "out.txt";
  }

  // Runs the check with `arguments` after the control and input file.
  int Check(FakePlatform& fake, std::vector<std::string> rest) {
    rest.insert(rest.begin(), {control, input});
    fake.platform.arguments = rest;
    return fake.Run([&] { CheckCommandLine(fake.Get(), settings); });
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory.Path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Forgets the settings and the output file of an earlier check.
  void Reset() {
    if (!settings.OutputTemporaryName.empty()) unlink(settings.OutputTemporaryName.c_str());
    settings = RunSettings{};
    unlink(output.c_str());
  }

  ScratchDirectory directory;
  std::string control, input, output;
  RunSettings settings;
};

TEST_F(CommandLineSettingsTest, NamesAreKeptAndShownAsTyped) {
  FakePlatform fake;
  ASSERT_EQ(Check(fake, {directory.Path(), output, "/keys"}), 0);
  EXPECT_EQ(settings.ControlFileName.Typed, control);
  EXPECT_EQ(settings.ControlFileName.Shown, control);
  EXPECT_EQ(settings.InputFileName.Typed, input);
  EXPECT_EQ(settings.OutputFileName.Typed, output);
  EXPECT_EQ(settings.OutputFileName.Shown, output);
  EXPECT_TRUE(settings.KeysOutput);
  ASSERT_NE(settings.OutputFile, nullptr);
  EXPECT_EQ(settings.OutputFile->Write("k", 1), 0);
  EXPECT_EQ(fake.ConsoleText(), "");
}

TEST_F(CommandLineSettingsTest, TemporaryDirectoryEndsWithOneSeparator) {
  // A long directory name is kept whole, with its separator, so that run files stay
  // inside the directory.
  std::string full = directory.Path() + "/" + std::string(200, 'd');
  ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
  for (const std::string& typed : {directory.Path(), directory.Path() + "/", full}) {
    FakePlatform fake;
    Reset();
    ASSERT_EQ(Check(fake, {typed, output}), 0) << fake.ConsoleText();
    // Run files go to the run's private directory inside it, named as the system
    // made it.
    std::string expected = typed.ends_with('/') ? typed : typed + "/";
    const std::string own = ".QDXRUN." + std::to_string(getpid()) + ".0/";
    EXPECT_EQ(settings.TempDirectory.Typed, expected + own);
    EXPECT_EQ(settings.TempDirectory.Shown, expected + own);
    EXPECT_FALSE(settings.KeysOutput);
  }
}

// /KEYS output of an input whose records could begin past byte 2147483647 is refused
// from its size before any file is made; text output of it is not, and a record of an
// input of 2147483648 bytes begins at that byte at the latest.
TEST_F(CommandLineSettingsTest, KeysOutputPastTheKeyFileLimitIsRefusedBeforeAnyFileIsMade) {
  const std::string refusal =
      "The file to be sorted is too large for /KEYS output: a record may begin past\n"
      "byte 2147483647, the last a key file can locate. Text output has no such limit.\n";
  struct Case {
    uint64_t size;
    bool keys;
    bool refused;
  };
  const Case cases[] = {
      {uint64_t{1} << 31, true, false},
      {(uint64_t{1} << 31) + 1, true, true},
      {uint64_t{5} << 32, true, true},
      {uint64_t{5} << 32, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.keys ? " /KEYS" : " text"));
    FakePlatform fake;
    fake.fileSystem.ReportSize(input, c.size);
    fake.fileSystem.SetFreeSpace(INT64_MAX);
    Reset();
    std::vector<std::string> rest = {directory.Path(), output};
    if (c.keys) rest.push_back("/KEYS");
    const std::set<std::string> before = Entries();
    EXPECT_EQ(Check(fake, rest), c.refused ? 1 : 0);
    EXPECT_EQ(fake.ConsoleText(), c.refused ? refusal : "");
    if (c.refused) {
      EXPECT_EQ(fake.fileSystem.Created(), std::vector<std::string>{});
      EXPECT_EQ(Entries(), before);
    }
  }
}

TEST_F(CommandLineSettingsTest, TextOutputNeedsRoomForTheInput) {
  const int64_t size = static_cast<int64_t>(ReadFile(input).size());
  const std::string refusal =
      "There isn't enough space on drive /: to hold the output file.\n";
  struct Case {
    int64_t freeSpace;
    bool keys;
    bool passes;
  };
  const Case cases[] = {
      {size, false, true},  // equal is enough
      {size + 1, false, true},
      {size - 1, false, false},
      {-1, false, false},  // a space that cannot be told
      {0, true, true},     // key output is not checked
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.fileSystem.SetFreeSpace(c.freeSpace);
    Reset();
    std::vector<std::string> rest = {directory.Path(), output};
    if (c.keys) rest.push_back("/KEYS");
    int code = Check(fake, rest);
    EXPECT_EQ(code, c.passes ? 0 : 1) << c.freeSpace;
    EXPECT_EQ(fake.ConsoleText(), c.passes ? "" : refusal) << c.freeSpace;
    // A refused output file is closed and deleted again; an accepted one waits under
    // its temporary name.
    EXPECT_EQ(PathExists(settings.OutputTemporaryName), c.passes) << c.freeSpace;
    EXPECT_FALSE(PathExists(output)) << c.freeSpace;
  }
}

// An input not held in memory sends its records' text through the temporary directory:
// it needs that room, and the output's too when both share a file system.
TEST_F(CommandLineSettingsTest, TemporaryDirectoryNeedsRoomForAnInputNotHeld) {
  const int64_t large = int64_t{5} << 30;
  ScratchDirectory temporary;
  const std::string shown = temporary.Path() + "/";
  auto refusal = [&](int64_t needed, bool withOutput) {
    return "There isn't enough space in the directory for temporary files " + shown + " to hold the run files.\n"
           "A file to be sorted this large needs " + std::to_string(needed) + " bytes free there, for its records" +
           (withOutput ? " and the output file.\n" : ".\n");
  };
  struct Case {
    int64_t size;  // 0: the input as it is, held
    bool apart;    // the temporary directory on a file system of its own
    int64_t freeSpace;
    bool passes;
  };
  const Case cases[] = {
      {large, false, 2 * large, true},  // the records and the output
      {large, false, 2 * large - 1, false},
      {large, true, large, true},  // the records alone
      {large, true, large - 1, false},
      {large, true, -1, false},
      {0, false, 0, true},  // a held input's run files are not measured
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.apart ? " apart " : " shared ") + std::to_string(c.freeSpace));
    FakePlatform fake;
    if (c.size != 0) fake.fileSystem.ReportSize(input, static_cast<uint64_t>(c.size));
    fake.fileSystem.SetFreeSpace(INT64_MAX);
    fake.fileSystem.SetFreeSpaceUnder(temporary.Path(), c.freeSpace);
    if (c.apart) fake.fileSystem.ReportDeviceUnder(temporary.Path(), 0x7fff0001);
    Reset();
    EXPECT_EQ(Check(fake, {temporary.Path(), output}), c.passes ? 0 : 1);
    EXPECT_EQ(fake.ConsoleText(), c.passes ? "" : refusal(c.apart ? large : 2 * large, !c.apart));
    EXPECT_EQ(PathExists(settings.OutputTemporaryName), c.passes);
    EXPECT_FALSE(PathExists(output));
  }
}

// What can be told before the output is settled is told then: an input that cannot be
// opened, in the input phase's words, and a temporary directory that cannot be written,
// rather than after the first pass.
TEST_F(CommandLineSettingsTest, UnreadableInputAndUnwritableDirectoryAreRefusedFirst) {
  struct Case {
    std::function<void(FaultyFileSystem&)> fault;
    std::string message;
  };
  const Case cases[] = {
      {[&](FaultyFileSystem& fs) { fs.FailOpen(input, EACCES); },
       "Unable to open file " + input + ".\n"},
      {[&](FaultyFileSystem& fs) { fs.FailWriteAccess(directory.Path(), EACCES); },
       "Can't write into the directory for temporary files: " + directory.Path() + "\n"},
      {[&](FaultyFileSystem& fs) { fs.FailWriteAccess(directory.Path(), EROFS); },
       "Can't write into the directory for temporary files: " + directory.Path() + "\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    c.fault(fake.fileSystem);
    Reset();
    EXPECT_EQ(Check(fake, {directory.Path(), output, "/KEYS"}), 1) << c.message;
    EXPECT_EQ(fake.ConsoleText(), c.message);
    EXPECT_FALSE(PathExists(output)) << c.message;
  }
}

TEST_F(CommandLineSettingsTest, FailuresOnFilesJustFoundAreRuntimeErrors) {
  {
    FakePlatform fake;
    fake.fileSystem.FailClose(input, EIO);
    EXPECT_EQ(Check(fake, {directory.Path(), output}), EIO);
    EXPECT_EQ(fake.ConsoleText(), "Runtime error " + std::to_string(EIO) + " at CheckCommandLine.\n");
  }
  {
    FakePlatform fake;
    fake.fileSystem.SetFreeSpace(0);
    fake.fileSystem.FailClose(output, EIO);
    Reset();
    EXPECT_EQ(Check(fake, {directory.Path(), output}), EIO);
    EXPECT_EQ(fake.ConsoleText(),
              "There isn't enough space on drive /: to hold the output file.\n"
              "Runtime error " + std::to_string(EIO) + " at CheckCommandLine.\n");
  }
}

}  // namespace
}  // namespace qdx::test
