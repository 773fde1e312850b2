#include "phases/control_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/fakes.h"
#include "tests/support/files.h"

namespace qdx {
namespace {

// Shown before the file is opened: even a file that can't be opened has this text ahead of its
// message.
constexpr std::string_view Header = "\nReading the control file ...\n";

// What one run leaves behind. The settings are handed back after a failed run too, so a test must
// look at exitCode before relying on them.
struct ReadOutcome {
  int exitCode;
  std::string console;  // after the header line
  ControlSettings settings;
};

// Writes `bytes` as the control file "ctl.txt" and reads it; `breakIt` may flip a fault.
ReadOutcome ReadControl(const std::string& bytes,
                        const std::function<void(FaultyFileSystem&, const std::string&)>& breakIt = {}) {
  test::ScratchDirectory dir;
  std::string name = dir.Write("ctl.txt", bytes);
  FakePlatform fake;
  // The default breakIt is an empty std::function, and calling one throws, hence the test.
  if (breakIt) breakIt(fake.fileSystem, name);
  ReadOutcome outcome;
  UserFileName controlFile = MakeUserFileName(name);
  // Run turns an ending of the program inside the lambda into an exit code, so the test goes on
  // after a fatal message.
  outcome.exitCode = fake.Run([&] { ReadControlFile(fake.Get(), controlFile, outcome.settings); });
  std::string text = fake.ConsoleText();
  EXPECT_EQ(text.substr(0, Header.size()), Header);
  // The check above does not stop the function. With a console text shorter than the header,
  // substr would throw without the min.
  outcome.console = text.substr(std::min(text.size(), Header.size()));
  return outcome;
}

std::string ShownName(const test::ScratchDirectory& dir) { return dir / "ctl.txt"; }

TEST(ReadControlFile, FillsEverySetting) {
  ReadOutcome r = ReadControl(test::DosText({
      "* a comment",
      "",
      "   ",
      "S first.seq",
      "Sequence Table.Seq extra words",
      "key 5 10",
      "L <32>=",
      "R ;",
      "N",
      "Aanything after it",
      "U the input is UTF-8",
  }));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.settings.SequenceFileName, "Table.Seq");
  EXPECT_EQ(r.settings.KeyField.StartColumn, 5);
  EXPECT_EQ(r.settings.KeyField.FieldLength, 10);
  EXPECT_EQ(r.settings.KeyField.LeftDelimiter, " =");
  EXPECT_EQ(r.settings.KeyField.RightDelimiter, ";");
  EXPECT_TRUE(r.settings.KeyField.DelimitersInEffect);
  EXPECT_TRUE(r.settings.KeepKeylessRecords);
  EXPECT_TRUE(r.settings.ReverseKeys);
  EXPECT_TRUE(r.settings.KeyField.Utf8Columns);
}

TEST(ReadControlFile, LowerCaseKeywordsSignsAndHexadecimal) {
  ReadOutcome r = ReadControl(test::DosText({"s a.seq", "k -$a +0003", "l", "n", "utf-8"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.settings.KeyField.StartColumn, -10);
  EXPECT_EQ(r.settings.KeyField.FieldLength, 3);
  // An L line without a word is ignored.
  EXPECT_FALSE(r.settings.KeyField.LeftDelimiterSet);
  EXPECT_FALSE(r.settings.KeyField.DelimitersInEffect);
  EXPECT_TRUE(r.settings.KeepKeylessRecords);
  EXPECT_FALSE(r.settings.ReverseKeys);
  EXPECT_TRUE(r.settings.KeyField.Utf8Columns);
}

// Each faulty file, with every line the reader shows after its header. "\n" in the
// expected text ends a console line.
TEST(ReadControlFile, ReportsEveryFault) {
  // The two "missing" texts come from the checks at the end of the file. The texts ending in a
  // colon are followed by the faulty line as it was written.
  const std::string seqMissing = "The required sequence filename specification is missing.\n";
  const std::string keyMissing = "The required key field specification is missing.\n";
  const std::string badSpec = "Invalid key field specification:\n";
  const std::string badStart =
      "Invalid key field starting column (not between 1 and 255 or -1 and -255):\n";
  const std::string badLength = "Invalid key field length:\n";
  // One K line can give several messages. In "K x 10" the bad start also costs the length: 10 is
  // never taken, so start, length and the missing key field are all reported. Numbers that can be
  // read but are out of range, as in "K 0 5", give only their own message and do not count as a
  // missing specification.
  struct Case {
    std::vector<std::string> lines;
    std::string console;
  } cases[] = {
      {{}, seqMissing + keyMissing},
      {{"* only a comment", "", "     "}, seqMissing + keyMissing},
      {{"S", "K 1 5"}, "Invalid sequence filename specification:\nS\n" + seqMissing},
      {{"S   ", "K 1 5"}, "Invalid sequence filename specification:\nS   \n" + seqMissing},
      {{"S a", "K 5"}, badSpec + "K 5\n" + badLength + "K 5\n" + keyMissing},
      {{"S a", "K 1 5", "K 5"}, badSpec + "K 5\n"},  // the earlier length stays
      {{"S a", "K 0 5"}, badStart + "K 0 5\n"},
      {{"S a", "K x 10"}, badSpec + "K x 10\n" + badStart + "K x 10\n" + badLength + "K x 10\n" + keyMissing},
      {{"S a", "K 1.5 3"}, badSpec + "K 1.5 3\n" + badStart + "K 1.5 3\n" + badLength + "K 1.5 3\n" + keyMissing},
      {{"S a", "K 3 $"}, badSpec + "K 3 $\n" + badLength + "K 3 $\n" + keyMissing},
      {{"S a", "K 5 0"}, badLength + "K 5 0\n"},
      {{"S a", "K 256 5"}, badStart + "K 256 5\n"},
      {{"S a", "K -256 5"}, badStart + "K -256 5\n"},
      // Values beyond 16 bits are out of range, never wrapped.
      {{"S a", "K 65537 5"}, badStart + "K 65537 5\n"},
      {{"S a", "K $FFFF 5"}, badStart + "K $FFFF 5\n"},
      {{"S a", "K 1 40000"}, badLength + "K 1 40000\n"},
      {{"S a", "K 1 -70000"}, badLength + "K 1 -70000\n"},
      {{"S a", "K 1 5", "L <256>"},
       "Invalid <...> code (not in the range 0-255) in left delimiter specification:\nL <256>\n"},
      {{"S a", "K 1 5", "L <0065>"}, "Matching > missing in left delimiter specification:\nL <0065>\n"},
      {{"S a", "K 1 5", "L ab<12"}, "Matching > missing in left delimiter specification:\nL ab<12\n"},
      {{"S a", "K 1 5", "R <a>"}, "Non-digit after < in right delimiter specification:\nR <a>\n"},
      // An invalid line ends the reading at once: no end-of-file checks.
      {{"X", "K 0 0"}, "Invalid line:\nX\n"},
      {{"S a", " K 1 5", "K 0 0"}, "Invalid line:\n K 1 5\n"},
      {{"S a", "\tK 1 5"}, "Invalid line:\n\tK 1 5\n"},
  };
  // A row without lines makes an empty file, which still reaches the checks at the end.
  for (const Case& c : cases) {
    std::string bytes;
    for (const std::string& line : c.lines) bytes += line + "\r\n";
    ReadOutcome r = ReadControl(bytes);
    EXPECT_EQ(r.exitCode, 1) << bytes;
    EXPECT_EQ(r.console, c.console) << bytes;
  }
}

TEST(ReadControlFile, FileFaultsNameTheFileAsTyped) {
  test::ScratchDirectory dir;
  FakePlatform fake;
  ControlSettings settings;
  UserFileName missing = MakeUserFileName(dir / "ctl.txt");
  EXPECT_EQ(fake.Run([&] { ReadControlFile(fake.Get(), missing, settings); }), 1);
  EXPECT_EQ(fake.ConsoleText(), std::string(Header) + "Can't open control file " + ShownName(dir) + ".\n");

  // No free file handle: the file is fine, the advice says what is not.
  {
    test::ScratchDirectory scratch;
    std::string name = scratch.Write("ctl.txt", test::DosText({"S a.seq", "K 1 5"}));
    FakePlatform few;
    few.fileSystem.FailOpen(name, EMFILE);
    ControlSettings s;
    UserFileName controlFile = MakeUserFileName(name);
    EXPECT_EQ(few.Run([&] { ReadControlFile(few.Get(), controlFile, s); }), 1);
    EXPECT_EQ(few.ConsoleText(), std::string(Header) + "Can't open control file " + name +
                                     ".\nToo many files open simultaneously!  Change CONFIG.SYS to specify "
                                     "FILES=20.\n");
  }

  const std::string good = test::DosText({"S a.seq", "K 1 5"});
  struct Fault {
    std::function<void(FaultyFileSystem&, const std::string&)> breakIt;
    std::string message;
  } faults[] = {
      {[](FaultyFileSystem& fs, const std::string& n) { fs.FailReadAfter(n, 0, EIO); },
       "Error reading from control file "},
      {[](FaultyFileSystem& fs, const std::string& n) { fs.FailReadAfter(n, 5, EIO); },
       "Error reading from control file "},
      {[](FaultyFileSystem& fs, const std::string& n) { fs.FailClose(n, EIO); },
       "Error closing control file "},
  };
  for (const Fault& f : faults) {
    test::ScratchDirectory scratch;
    std::string name = scratch.Write("ctl.txt", good);
    FakePlatform broken;
    f.breakIt(broken.fileSystem, name);
    ControlSettings s;
    UserFileName controlFile = MakeUserFileName(name);
    EXPECT_EQ(broken.Run([&] { ReadControlFile(broken.Get(), controlFile, s); }), 1);
    EXPECT_EQ(broken.ConsoleText(), std::string(Header) + f.message + name + ".\n");
  }
}

TEST(ReadControlFile, ReducesTheLengthToWhatTheStartAllows) {
  struct Case {
    std::string keyLine;
    int16_t start, length;
    std::string console;
  } cases[] = {
      {"K 10 300", 10, 246,
       "\nThe specified key field length (300) has been reduced to 246, since that is\n"
       "the maximum possible length when the starting column is 10.\n"},
      {"K -5 10", -5, 5,
       "\nThe specified key field length (10) has been reduced to 5, since that is\n"
       "the maximum possible length when the starting column is -5.\n"},
      {"K 255 1", 255, 1, ""},
      {"K -255 255", -255, 255, ""},
      {"K 1 32767", 1, 255,
       "\nThe specified key field length (32767) has been reduced to 255, since that is\n"
       "the maximum possible length when the starting column is 1.\n"},
  };
  for (const Case& c : cases) {
    ReadOutcome r = ReadControl(test::DosText({"S a", c.keyLine}));
    EXPECT_EQ(r.exitCode, 0) << c.keyLine;
    EXPECT_EQ(r.console, c.console) << c.keyLine;
    EXPECT_EQ(r.settings.KeyField.StartColumn, c.start) << c.keyLine;
    EXPECT_EQ(r.settings.KeyField.FieldLength, c.length) << c.keyLine;
    // Characters or bytes, the longest field is the same.
    ReadOutcome utf8 = ReadControl(test::DosText({"S a", c.keyLine, "U"}));
    EXPECT_EQ(utf8.console, c.console) << c.keyLine;
    EXPECT_EQ(utf8.settings.KeyField.FieldLength, c.length) << c.keyLine;
    EXPECT_FALSE(r.settings.KeyField.Utf8Columns) << "without a U line the columns count bytes";
    EXPECT_TRUE(utf8.settings.KeyField.Utf8Columns);
  }
}

TEST(ReadControlFile, StopsAtCtrlZAndCutsLongLines) {
  // The X after the Ctrl-Z would be an invalid line and give exit code 1, so 0 proves that it was
  // not read.
  ReadOutcome r = ReadControl("S a\r\nK 1 5\r\n\x1aX\r\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.console, "");
  // The name is the 256th character onwards of the line: cut away, so the line has none.
  ReadOutcome cut = ReadControl(test::DosText({"S" + std::string(254, ' ') + "name", "K 1 5"}));
  EXPECT_EQ(cut.exitCode, 1);
  // The message with its line end is 41 characters long. The echoed line of spaces after it is
  // left out of the comparison.
  EXPECT_EQ(cut.console.substr(0, 41), "Invalid sequence filename specification:\n");
}

// A name that begins with a double quote runs to the next one, blanks and all; any other
// name is the first word, quotes being ordinary characters in it.
TEST(ReadControlFile, QuotedSequenceFileNamesHoldBlanks) {
  struct Case {
    std::string sLine;
    std::string name;  // empty: an invalid S line
  } cases[] = {
      {"S \"my sequence.seq\"", "my sequence.seq"},
      {"S   \" two  blanks \"", " two  blanks "},
      {"S \"a b.seq\"extra \"words\"", "a b.seq"},
      {"S \"a b.seq\" more words", "a b.seq"},
      {"S my\"odd\".seq rest", "my\"odd\".seq"},
      {"S plain.seq\" x", "plain.seq\""},
      {"S \"not closed.seq", ""},
      {"S \"\"", ""},
      {"S \"\" after.seq", ""},
      {"S \"", ""},
  };
  for (const Case& c : cases) {
    ReadOutcome r = ReadControl(test::DosText({c.sLine, "K 1 5"}));
    if (c.name.empty()) {
      EXPECT_EQ(r.exitCode, 1) << c.sLine;
      EXPECT_EQ(r.console, "Invalid sequence filename specification:\n" + c.sLine +
                               "\nThe required sequence filename specification is missing.\n");
    } else {
      EXPECT_EQ(r.exitCode, 0) << c.sLine;
      EXPECT_EQ(r.console, "") << c.sLine;
      EXPECT_EQ(r.settings.SequenceFileName, c.name) << c.sLine;
    }
  }
  // An invalid quoted line leaves an earlier name in place.
  ReadOutcome kept = ReadControl(test::DosText({"S first.seq", "S \"open", "K 1 5"}));
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_EQ(kept.console, "Invalid sequence filename specification:\nS \"open\n");
}

// The second place for the sequence file is the control file's directory as typed, and
// only when that is not the current directory and the name is relative.
TEST(SequenceNameBeside, IsTheControlFilesDirectoryWhenItIsAnotherPlace) {
  PosixFileSystem fileSystem;
  const std::filesystem::path here = std::filesystem::current_path();
  const std::string backHere = "../" + here.filename().string() + "/";
  struct Case {
    std::string controlFile, name, beside;
  } cases[] = {
      {"/srv/lists/german.ctl", "german.seq", "/srv/lists/german.seq"},
      {"lists/german.ctl", "my list.seq", "lists/my list.seq"},
      {"../german.ctl", "sub/german.seq", "../sub/german.seq"},
      {"/german.ctl", "german.seq", "/german.seq"},
      {"/srv/lists/german.ctl", "/abs/german.seq", ""},
      {"german.ctl", "german.seq", ""},
      {"./german.ctl", "german.seq", ""},
      {".//german.ctl", "german.seq", ""},
      {backHere + "german.ctl", "german.seq", ""},
      {here.string() + "/german.ctl", "german.seq", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SequenceNameBeside(fileSystem, c.controlFile, c.name), c.beside) << c.controlFile;
  }
}

TEST(ReadControlFile, RecordsTheSequenceNameBesideTheControlFile) {
  test::ScratchDirectory dir;
  for (const auto& [sLine, beside] : {std::pair<std::string, std::string>{"S \"my list.seq\"", dir / "my list.seq"},
                                      {"S /srv/list.seq", ""}}) {
    const std::string name = dir.Write("ctl.txt", test::DosText({sLine, "K 1 5"}));
    FakePlatform fake;
    ControlSettings settings;
    settings.SequenceFileBeside = "left from before";
    UserFileName controlFile = MakeUserFileName(name);
    EXPECT_EQ(fake.Run([&] { ReadControlFile(fake.Get(), controlFile, settings); }), 0);
    EXPECT_EQ(settings.SequenceFileBeside, beside) << sLine;
  }
}

// The first line end decides the control file's rule. In a Unix control file (its first
// line ended by LF) a carriage return and a Ctrl-Z are characters of their lines: a
// comment ended by CR LF ends at its LF, a Ctrl-Z ends nothing, a CR ending a K line is
// part of its last word, and a Ctrl-Z in column 1 makes an invalid line.
TEST(ReadControlFile, TheFirstLineEndDecidesItsRule) {
  ReadOutcome r = ReadControl("S a.seq\n* a comment ended by CR LF\r\nK 1 5\n* a Ctrl-Z \x1A ends nothing\nN\n");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.settings.SequenceFileName, "a.seq");
  EXPECT_EQ(r.settings.KeyField.FieldLength, 5);
  EXPECT_TRUE(r.settings.KeepKeylessRecords);

  ReadOutcome carriageReturn = ReadControl("S a.seq\nK 1 5\r\n");
  EXPECT_EQ(carriageReturn.exitCode, 1);
  EXPECT_EQ(carriageReturn.console,
            "Invalid key field specification:\nK 1 5\r\n"
            "Invalid key field length:\nK 1 5\r\n"
            "The required key field specification is missing.\n");

  ReadOutcome ctrlZ = ReadControl("S a.seq\nK 1 5\n\x1A\n");
  EXPECT_EQ(ctrlZ.exitCode, 1);
  EXPECT_EQ(ctrlZ.console, "Invalid line:\n\x1A\n");

  // A DOS control file whose first line ends in CR alone: its bare line feeds are
  // characters, its Ctrl-Z ends it.
  ReadOutcome dos = ReadControl("S a.seq\rK 1 5\r\n* one line\nN\r\x1A" "A\r\n");
  EXPECT_EQ(dos.exitCode, 0) << dos.console;
  EXPECT_FALSE(dos.settings.KeepKeylessRecords);
  EXPECT_FALSE(dos.settings.ReverseKeys);
}

// A sequence file name is used whole, however long, as far as the line's 255 characters go.
TEST(ReadControlFile, LongSequenceFileNamesAreUsedWhole) {
  // The name has 251 characters and "S " adds two, so the line's 253 stay below the cut at 255.
  const std::string name = "/" + std::string(250, 'n');
  ReadOutcome r = ReadControl(test::DosText({"S " + name, "K 1 5"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.settings.SequenceFileName, name);
}

}  // namespace
}  // namespace qdx
