#include "phases/sequence_loading.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "tests/engine/compiler_fixture.h"
#include "tests/support/texts.h"

namespace qdx {
namespace {

// The phase prints this before it succeeds or fails, so Shown checks it once and strips it. The
// expectations below hold only the text that follows.
constexpr std::string_view Header = "\nReading the arbitrary collating sequence ...\n";

const std::string FoldedLetters = test::DosText(test::FoldedLetterLines);

// The loading phase run on `fileName` with a fresh engine.
struct Loading {
  // A smaller heapSize lets a test provoke the memory failures. The engine is built from
  // fake.Get(), so fake has to stay declared before engine.
  explicit Loading(const std::string& fileName, size_t heapSize = HeapSize)
      : fake({}, heapSize), engine(fake.Get()) {
    settings.SequenceFileName = fileName;
  }
  // Returns the exit code of the phase: 0 when it runs to its end, 1 for a reported error and 203
  // for an exhausted heap.
  int Run() { return fake.Run([&] { LoadCollatingSequence(fake.Get(), settings, engine); }); }
  // What the console showed after the phase's first line.
  std::string Shown() const {
    const std::string& text = fake.ConsoleText();
    EXPECT_EQ(text.substr(0, Header.size()), Header);
    // EXPECT_EQ does not stop the function, so text shorter than Header still gets here. The min
    // keeps substr from throwing out_of_range in that case.
    return text.substr(std::min(text.size(), Header.size()));
  }
  std::string Key(std::string_view text) const {
    InternalKey key;
    engine.BuildInternalKey(text, key);
    return std::string(key.View());
  }

  FakePlatform fake;
  CollatingEngine engine;
  ControlSettings settings;
};

// Compiles FoldedLetters and saves it as "folded.qdx"; returns the file's name.
std::string SavedTable(test::CompilerFixture& compiler, const std::string& specification = FoldedLetters) {
  // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be used in
  // a function that returns a string.
  EXPECT_TRUE(compiler.Compile(specification));
  std::string name = compiler.directory / "folded.qdx";
  EXPECT_EQ(compiler.engine.SaveInternalForm(name), InternalFormSaveError::Ok);
  return name;
}

TEST(LoadCollatingSequence, LoadsAnInternalFormFile) {
  test::CompilerFixture compiler;
  Loading loading(SavedTable(compiler));
  EXPECT_EQ(loading.Run(), 0);
  EXPECT_EQ(loading.Shown(), "");
  ASSERT_TRUE(loading.engine.Loaded());
  // The length 9 is needed because the key holds zero bytes. Built from the literal alone, the
  // string would stop after the first four bytes.
  EXPECT_EQ(loading.Key("Cab-ch"), std::string("\x03\x01\x02\x04\x00\x01\x00\x00\x00", 9));
}

TEST(LoadCollatingSequence, CompilesASpecification) {
  test::CompilerFixture compiler;
  // Shorter than a header though it begins with the signature: still a specification.
  const std::string signatureFirst = "\xAEQdxOrdFile\xAF b a\r\n";
  // Both texts must take the compiling path, and the keys are compared with those of an engine
  // that compiled the same text directly, so no key bytes are written out here.
  for (const std::string& text : {FoldedLetters, signatureFirst}) {
    Loading loading(compiler.SpecificationFile(text));
    EXPECT_EQ(loading.Run(), 0);
    EXPECT_EQ(loading.Shown(), "");
    ASSERT_TRUE(loading.engine.Loaded());
    test::CompilerFixture direct;
    ASSERT_TRUE(direct.Compile(text));
    for (std::string_view key : {"Cab-ch", "cb", "ab"}) {
      InternalKey expected;
      direct.engine.BuildInternalKey(key, expected);
      EXPECT_EQ(loading.Key(key), expected.View()) << key;
    }
  }
  Loading signature(compiler.SpecificationFile(signatureFirst));
  ASSERT_EQ(signature.Run(), 0);
  // The signature is the first element of this specification, b the second and a the third, so
  // "ab" becomes 3, 2. A file taken for a table because of its first bytes would not give this
  // key.
  EXPECT_EQ(signature.Key("ab"), "\x03\x02");
}

TEST(LoadCollatingSequence, ReportsSpecificationErrors) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {test::DosText({"a", "[ b", "[ c"}), "[ after earlier unmatched [ in line 3:\n[ c\n"},
      {test::DosText({"* x", "a <300>"}), "Code specified between < and > is too large in line 2:\na <300>\n"},
      {test::DosText({"a { b", "c"}), "Missing } at end of file.\n"},
      {test::DosText({"[ a"}), "Missing ] at end of file.\n"},
  };
  test::CompilerFixture compiler;
  for (const Case& c : cases) {
    Loading loading(compiler.SpecificationFile(c.text));
    EXPECT_EQ(loading.Run(), 1) << c.text;
    EXPECT_EQ(loading.Shown(), c.shown) << c.text;
    // A failed compilation must not leave a half-built table that counts as loaded.
    EXPECT_FALSE(loading.engine.Loaded());
  }
}

TEST(LoadCollatingSequence, ReportsATableTooLargeWithItsLine) {
  std::vector<std::string> lines;
  // Each line has 4 digits and 251 x's, 255 characters in all, which is as much of a line as
  // TextReader keeps. The numbers 1000 to 1299 make every element different, so the table fills up
  // before any duplicate error can arise.
  for (int i = 0; i < 300; ++i) lines.push_back(std::to_string(1000 + i) + std::string(251, 'x'));
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // Compiling directly first finds the line at which the table overflows, so the test does not
  // depend on the exact capacity.
  test::CompilerFixture direct;
  ASSERT_FALSE(direct.Compile(text));
  ASSERT_EQ(direct.error, SequenceError::TooLarge);

  Loading loading(direct.SpecificationFile(text, "large.seq"));
  EXPECT_EQ(loading.Run(), 1);
  // lineNumber counts from 1 and the vector from 0, hence the - 1.
  EXPECT_EQ(loading.Shown(), "Collating sequence too large for its table in line " +
                                 std::to_string(direct.lineNumber) + ":\n" +
                                 lines[direct.lineNumber - 1] + "\n");
}

TEST(LoadCollatingSequence, FileFaultsNameTheFileAsWritten) {
  test::CompilerFixture compiler;
  const std::string table = SavedTable(compiler);
  const std::string specification = compiler.SpecificationFile(FoldedLetters, "Folded.Seq");
  // The mixed case of this name and of Folded.Seq shows that the messages keep the name as given
  // instead of putting it in upper case.
  const std::string missing = compiler.directory / "Missing.Seq";
  struct Case {
    std::string fileName;
    // Left empty when the file name alone causes the failure. The loop tests for that, as calling
    // an empty std::function throws.
    std::function<void(FaultyFileSystem&)> breakIt;
    std::string message;
  } cases[] = {
      {missing, {}, "Unable to open file "},
      {table, [&](FaultyFileSystem& fs) { fs.FailOpen(table, EACCES); }, "Unable to open file "},
      {table, [&](FaultyFileSystem& fs) { fs.FailClose(table, EIO); }, "Error while closing file "},
      {specification, [&](FaultyFileSystem& fs) { fs.FailClose(specification, EIO); },
       "Error while closing file "},
      {table, [&](FaultyFileSystem& fs) { fs.FailReadAfter(table, 100, EIO); },
       "Error while reading from file "},
  };
  for (const Case& c : cases) {
    Loading loading(c.fileName);
    if (c.breakIt) c.breakIt(loading.fake.fileSystem);
    EXPECT_EQ(loading.Run(), 1) << c.message << c.fileName;
    EXPECT_EQ(loading.Shown(), c.message + c.fileName + ".\n");
  }
}

// A device or a FIFO at the S line's name is refused before it is opened: /dev/zero
// would be read for ever, and a FIFO's open would wait for a writer.
TEST(LoadCollatingSequence, OnlyARegularFileIsRead) {
  test::CompilerFixture compiler;
  const std::string fifo = compiler.directory / "sequence.fifo";
  // Creates the FIFO without opening it. Nothing ever opens its other end, so a phase that tried
  // to read it would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& fileName : {std::string("/dev/zero"), fifo}) {
    Loading loading(fileName);
    EXPECT_EQ(loading.Run(), 1) << fileName;
    EXPECT_EQ(loading.Shown(), "The sequence file " + fileName + " is not a regular file.\n");
  }
}

// A relative name with no entry from the current directory is looked for beside the
// control file; once found there, every message names the file as opened.
TEST(LoadCollatingSequence, LooksBesideTheControlFileForANameNotHere) {
  test::CompilerFixture compiler;
  const test::ScratchDirectory& lists = compiler.directory;
  const std::string written = "qdx-not-in-the-working-directory.seq";
  const std::string beside = lists / written;
  // The good specification, reached from the current directory by a relative name.
  const std::string good = compiler.SpecificationFile(FoldedLetters, "good.seq");
  const std::string here = std::filesystem::relative(good, std::filesystem::current_path()).string();
  ASSERT_NE(here[0], '/');
  const std::string fifo = lists / "sequence.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string hereFifo = std::filesystem::relative(fifo, std::filesystem::current_path()).string();

  struct Case {
    std::string name, besideFile, besideText;
    std::function<void(FaultyFileSystem&)> breakIt;
    int exitCode;
    std::string shown;
  } cases[] = {
      // Found from the current directory: the file beside is not looked at.
      {here, beside, "[ broken", {}, 0, ""},
      // Found beside, and the messages that name it name it there.
      {written, beside, FoldedLetters, {}, 0, ""},
      {written, beside, FoldedLetters, [&](FaultyFileSystem& fs) { fs.FailClose(beside, EIO); }, 1,
       "Error while closing file " + beside + ".\n"},
      {written, fifo, "", {}, 1, "The sequence file " + fifo + " is not a regular file.\n"},
      // Neither place opens.
      {written, beside, "", {}, 1, "Unable to open file " + written + " or " + beside + ".\n"},
      {written, beside, FoldedLetters, [&](FaultyFileSystem& fs) { fs.FailOpen(beside, EACCES); }, 1,
       "Unable to open file " + written + " or " + beside + ".\n"},
      // There from the current directory, if not readable or not a file: no second look.
      {here, beside, FoldedLetters, [&](FaultyFileSystem& fs) { fs.FailOpen(here, EACCES); }, 1,
       "Unable to open file " + here + ".\n"},
      {hereFifo, beside, FoldedLetters, {}, 1, "The sequence file " + hereFifo + " is not a regular file.\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(beside);
    if (!c.besideText.empty()) lists.Write(written, c.besideText);
    Loading loading(c.name);
    loading.settings.SequenceFileBeside = c.besideFile;
    if (c.breakIt) c.breakIt(loading.fake.fileSystem);
    EXPECT_EQ(loading.Run(), c.exitCode) << c.shown;
    EXPECT_EQ(loading.Shown(), c.shown);
    EXPECT_EQ(loading.engine.Loaded(), c.exitCode == 0) << c.shown;
  }
}

// With no second place the message names the one place, as the control file wrote it.
TEST(LoadCollatingSequence, WithoutASecondPlaceNamesOnlyTheName) {
  test::ScratchDirectory dir;
  const std::string missing = "qdx-not-in-the-working-directory.seq";
  struct Case {
    std::string controlFile, name;
  } cases[] = {
      {dir / "ctl.txt", dir / missing},  // an absolute name
      {"ctl.txt", missing},              // a control file without a directory part
      {"./ctl.txt", missing},            // one in the current directory
  };
  for (const Case& c : cases) {
    Loading loading(c.name);
    loading.settings.SequenceFileBeside = SequenceNameBeside(loading.fake.fileSystem, c.controlFile, c.name);
    EXPECT_EQ(loading.settings.SequenceFileBeside, "") << c.controlFile;
    EXPECT_EQ(loading.Run(), 1);
    EXPECT_EQ(loading.Shown(), "Unable to open file " + c.name + ".\n");
  }
}

TEST(LoadCollatingSequence, ACutInternalFormFileIsNotCompiled) {
  test::CompilerFixture compiler;
  std::string table = test::ReadFile(SavedTable(compiler));
  // The cut leaves the whole header and 100 bytes of what follows. The file is thus still
  // recognised as a table, and its missing end must be a read error, not a fallback to compiling
  // the bytes as text.
  ASSERT_GT(table.size(), InternalFormHeaderSize + 100);
  std::string cut = compiler.directory.Write("cut.qdx", table.substr(0, InternalFormHeaderSize + 100));
  Loading loading(cut);
  EXPECT_EQ(loading.Run(), 1);
  EXPECT_EQ(loading.Shown(), "Error while reading from file " + cut + ".\n");
}

TEST(LoadCollatingSequence, ReportsANodeBlockTooLargeForMemory) {
  test::CompilerFixture compiler;
  std::string table = SavedTable(compiler);
  // With 1024 bytes the heap has too little free memory in all, which the phase reports itself
  // with exit code 1. The next test has enough in total but no single piece large enough, and that
  // ends with 203.
  Loading loading(table, 1024);
  EXPECT_EQ(loading.Run(), 1);
  EXPECT_EQ(loading.Shown(), "Insufficient memory to store the arbitrary collating sequence.\n");
}

// The heap that cannot give a block ends the program as memory exhaustion does
// everywhere: the place is the operation that asked for it.
TEST(LoadCollatingSequence, AHeapThatCannotGiveTheBlockIsARuntimeError) {
  test::CompilerFixture compiler;
  // One byte less than the reservation that compiling needs.
  Loading compiling(compiler.SpecificationFile(FoldedLetters), NodeReservationSize - 1);
  EXPECT_EQ(compiling.Run(), 203);
  EXPECT_EQ(compiling.Shown(), "Runtime error 203 at CompileSequence.\n");

  // Enough free memory for the NodeBlock in all, but in two pieces.
  const std::string table = SavedTable(compiler);
  Loading loading(table, 2000);
  Heap& heap = loading.fake.heap;
  uint8_t* low = heap.Allocate(990);
  // This block is never released and keeps the two free pieces apart. 990 + 20 + 990 fills the
  // heap of 2000, so 1980 bytes end up free but no piece is larger than 990.
  ASSERT_NE(heap.Allocate(20), nullptr);
  uint8_t* high = heap.Allocate(990);
  heap.Release(low);
  heap.Release(high);
  // Makes sure that a check of the total free memory would pass, so the failure below can only
  // come from the allocation itself.
  ASSERT_GE(heap.FreeMemory(), compiler.engine.Table().NodeBlockLength + NodeAlignment);
  EXPECT_EQ(loading.Run(), 203);
  EXPECT_EQ(loading.Shown(), "Runtime error 203 at LoadInternalForm.\n");
}

}  // namespace
}  // namespace qdx
