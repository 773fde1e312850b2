/*
 * Checks that a collating table written to disk by SaveInternalForm comes back unchanged through
 * LoadInternalForm, and that files and platforms with faults give the expected error. SavedTable
 * does the round trip: its constructor compiles and saves with one engine, then LoadFile or
 * LoadBytes loads into a second engine on a separate FakePlatform, so the free memory of that heap
 * shows what the load took or gave back. The damage tests take the saved bytes, change them at
 * known file offsets and load the result. ExpectSameTables is the common comparison, used for
 * hand-written tables and for randomly generated ones.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "phases/file_names.h"
#include "phases/sequence_messages.h"
#include "tests/engine/compiler_fixture.h"
#include "tests/support/texts.h"

namespace qdx {
namespace {

using test::CompilerFixture;
using test::DosText;
using test::ListElements;
using test::NodeBlockBytes;
using test::ReadFile;

const std::string FoldedLetters = DosText(test::FoldedLetterLines);

// Low byte first, whatever the byte order of the host: 1084 is 0x043C and becomes 3C 04.
std::string Le16(uint16_t value) { return {char(value & 0xFF), char(value >> 8)}; }
// A Link takes four bytes, the offset inside the NodeBlock and then LinkTag. Offset 0 with the tag
// is therefore different from None.
std::string Link(uint16_t offset) { return Le16(offset) + Le16(LinkTag); }
// The length must be given, because a literal of zero bytes would end at its first one.
const std::string None(4, '\0');

// A fixture that compiles and saves, and a second engine on its own platform that loads.
struct SavedTable : CompilerFixture {
  // EXPECT is used because a fatal ASSERT cannot stand in a constructor. After a failure the test
  // body still runs, so look at the first message reported.
  explicit SavedTable(const std::string& specification) {
    EXPECT_TRUE(Compile(specification)) << error;
    saveError = engine.SaveInternalForm(file);
    EXPECT_EQ(saveError, InternalFormSaveError::Ok);
  }
  std::string Bytes() const { return ReadFile(file); }
  // Writes `bytes` as another file and loads it into a fresh engine.
  bool LoadBytes(const std::string& bytes, size_t heapSize = HeapSize) {
    return LoadFile(directory.Write("other.tbl", bytes), heapSize);
  }
  // Each call starts with a new platform and a new engine, so AlreadyLoaded cannot come from an
  // earlier load, and free memory counts down from `heapSize`.
  bool LoadFile(const std::string& name, size_t heapSize = HeapSize) {
    loader = std::make_unique<FakePlatform>(std::vector<std::string>{}, heapSize);
    loaded = std::make_unique<CollatingEngine>(loader->Get());
    loadError = loaded->LoadInternalForm(name);
    return loadError == InternalFormLoadError::Ok;
  }

  // `directory` belongs to the base class, so it already exists when this initialiser runs.
  std::string file = directory / "table.tbl";
  InternalFormSaveError saveError = InternalFormSaveError::Ok;
  InternalFormLoadError loadError = InternalFormLoadError::Ok;
  std::unique_ptr<FakePlatform> loader;
  // Declared after `loader`, so it is destroyed first, while the platform it was built on still
  // exists.
  std::unique_ptr<CollatingEngine> loaded;
};

// Builds the whole file by hand and compares it byte for byte, so a moved, resized or reordered
// field fails here even if saving and loading still agree with each other.
TEST(InternalForm, TheFoldedLettersFileHoldsEveryFieldAtItsOffset) {
  SavedTable t(FoldedLetters);
  const uint16_t length = t.engine.Table().NodeBlockLength;
  // 1115 is 1024 bytes of ListHeads, eight one-character elements of 10 bytes and 11 bytes for ch.
  // If the length were below 1115, the subtraction would wrap, 1114 giving 65535, and the upper
  // bound below would catch it.
  const uint16_t lead = length - 1115;  // the bytes before the NodeBlock, saved as filler
  ASSERT_GE(lead, 1);
  ASSERT_LE(lead, 16);

  std::string expected = "\xAEQdxOrdFile\xAF";
  std::string name = UpperCased(t.directory / "spec.txt");
  // The name field is 64 bytes, padded with spaces. The path of the temporary directory has to fit
  // in it, since the padding count is unsigned.
  expected += name + std::string(64 - name.size(), ' ');
  expected += "03/05/93" "09:05:07";  // the fake clock's 5 March 1993, 9:05:07
  // Offsets 92 to 101: NodeBlockLength, PrimaryWidth, SecondaryWidth, two single bytes and Mode.
  // The damage tests below use the same offsets.
  expected += Le16(length) + Le16(1) + Le16(1) + "\x01\x01" + Le16(3);
  std::string primary(256, '\0'), secondary(256, '\0');
  // Both cases of a letter share a primary weight: a and A get 1, b and B 2, c and C 3. Only the
  // capitals get a secondary weight. The weight 4 of ch appears in no character table, only in its
  // element.
  for (char c : std::string("aAbBcC")) primary[uint8_t(c)] = char(1 + (std::tolower(c) - 'a'));
  for (char c : std::string("ABC")) secondary[uint8_t(c)] = 1;
  expected += primary + secondary;
  // The header's entry for a character points at that character's slot in the ListHeads, not at an
  // element: 'a' is 97, so its Link holds 388. The slot then points at the first element.
  for (int c = 0; c < 256; ++c) expected += Link(uint16_t(4 * c));
  ASSERT_EQ(expected.size(), InternalFormHeaderSize);

  // ListHeads: each points at the first element of its list.
  std::string heads;
  // An element takes 9 bytes plus its text, so the one-character elements lie 10 apart from 1024
  // on. The list of 'c' starts at ch (1104), not at c (1084), because the longer element has to be
  // tried first.
  const std::map<char, uint16_t> first = {{'-', 1024}, {'\'', 1034}, {'a', 1044}, {'A', 1054},
                                          {'b', 1064}, {'B', 1074}, {'c', 1104}, {'C', 1094}};
  for (int c = 0; c < 256; ++c) {
    auto it = first.find(char(c));
    heads += it == first.end() ? None : Link(it->second);
  }
  expected += heads;
  // The elements in the order of the specification: Next, weights high byte first, Text.
  auto element = [](const std::string& next, int primaryWeight, int secondaryWeight,
                    const std::string& text) {
    return next + char(0) + char(primaryWeight) + char(0) + char(secondaryWeight) +
           char(text.size()) + text;
  };
  // Storage order and list order differ: ch is stored last but heads its list, and its Next leads
  // back to c at 1084. The other elements end their lists.
  expected += element(None, 0, 0, "-") + element(None, 0, 0, "'") + element(None, 1, 0, "a") +
              element(None, 1, 1, "A") + element(None, 2, 0, "b") + element(None, 2, 1, "B") +
              element(None, 3, 0, "c") + element(None, 3, 1, "C") + element(Link(1084), 4, 0, "ch");
  ASSERT_EQ(expected.size(), InternalFormHeaderSize + 1115);
  const std::string bytes = t.Bytes();
  // The file holds `length` bytes after the header, so the `lead` filler bytes come last.
  // `expected` stops before them.
  ASSERT_EQ(bytes.size(), InternalFormHeaderSize + length);
  EXPECT_EQ(bytes.substr(0, expected.size()), expected);
  // The NodeBlock in memory is what the file holds.
  EXPECT_EQ(bytes.substr(InternalFormHeaderSize), NodeBlockBytes(t.engine));
}

// Without a NodeBlock the length at 92 is 0 and the 256 Links from 614 on are all None. Loading
// must then leave the heap untouched.
TEST(InternalForm, ModesOneAndTwoWriteTheHeaderAlone) {
  for (const std::string& specification : {DosText({"a b c"}), DosText({"a { A } b"})}) {
    SavedTable t(specification);
    const std::string bytes = t.Bytes();
    ASSERT_EQ(bytes.size(), InternalFormHeaderSize);
    EXPECT_EQ(bytes.substr(92, 2), Le16(0));
    EXPECT_EQ(bytes.substr(100, 2), Le16(t.engine.Table().Mode));
    EXPECT_EQ(bytes.substr(614), std::string(1024, '\0'));
    ASSERT_TRUE(t.LoadFile(t.file));
    EXPECT_EQ(t.loaded->NodeBlock(), nullptr);
    EXPECT_EQ(t.loader->heap.FreeMemory(), HeapSize);
  }
}

TEST(InternalForm, TheStampsComeFromTheClock) {
  const std::vector<std::tuple<DateTime, std::string>> cases = {
      {{1993, 3, 5, 9, 5, 7, 42}, "03/05/9309:05:07"},
      {{2024, 12, 31, 23, 59, 58, 99}, "12/31/2423:59:58"},
      {{2005, 1, 2, 0, 0, 0, 0}, "01/02/0500:00:00"},
  };
  for (const auto& [now, stamps] : cases) {
    CompilerFixture f;
    ASSERT_TRUE(f.Compile(DosText({"a"})));
    // The clock is changed after the compilation, so the stamps expected below can only come from
    // the save.
    f.fake.clock.Set(now);
    ASSERT_EQ(f.engine.SaveInternalForm(f.directory / "t.tbl"), InternalFormSaveError::Ok);
    EXPECT_EQ(ReadFile(f.directory / "t.tbl").substr(76, 16), stamps);
    // Saving also puts the stamps into the engine's own Table. The two fields are read with an
    // explicit length of 8.
    EXPECT_EQ(std::string(f.engine.Table().CompileDate, 8) + std::string(f.engine.Table().CompileTime, 8),
              stamps);
  }
}

// Every field of two tables, through the one encoder, and what they do with keys.
void ExpectSameTables(const CollatingEngine& compiled, const CollatingEngine& loaded) {
  uint8_t first[InternalFormHeaderSize], second[InternalFormHeaderSize];
  EncodeInternalFormHeader(compiled.Table(), first);
  EncodeInternalFormHeader(loaded.Table(), second);
  EXPECT_EQ(std::memcmp(first, second, sizeof first), 0);
  EXPECT_EQ(compiled.Table().HasSecondary, loaded.Table().HasSecondary);
  EXPECT_EQ(compiled.Table().HasMultiChar, loaded.Table().HasMultiChar);
  EXPECT_EQ(NodeBlockBytes(compiled), NodeBlockBytes(loaded));
  EXPECT_EQ(ListElements(compiled), ListElements(loaded));
  // Both engines made the key builder's shortcuts for their table, mode 3 only.
  EXPECT_EQ(!loaded.Shortcuts().Made(), loaded.NodeBlock() == nullptr);
  // Only the numbers of pairs are compared here; their contents are tested through the keys built
  // below.
  EXPECT_EQ(compiled.Shortcuts().Pairs.size(), loaded.Shortcuts().Pairs.size());
  EXPECT_EQ(compiled.Shortcuts().NarrowPairs.size(), loaded.Shortcuts().NarrowPairs.size());
  for (const char* text : {"Cab-ch", "cb", "xyz", "abcABC", "chch"}) {
    InternalKey a, b;
    EXPECT_EQ(compiled.BuildInternalKey(text, a), loaded.BuildInternalKey(text, b)) << text;
    EXPECT_EQ(a.View(), b.View()) << text;
  }
}

// The specifications cover mode 3 with secondary weights, modes 1 and 2, and a table with an
// ignored character and two-character elements.
TEST(InternalForm, ASavedTableLoadsAsItWasCompiled) {
  for (const std::string& specification :
       {FoldedLetters, DosText({"a b c"}), DosText({"a { A } b { B }"}),
        DosText({"<nil> [ x ]", "aa { a b } ch c"})}) {
    SavedTable t(specification);
    ASSERT_TRUE(t.LoadFile(t.file)) << t.loadError;
    EXPECT_EQ(t.loadError, InternalFormLoadError::Ok);
    EXPECT_TRUE(t.loaded->Loaded());
    ExpectSameTables(t.engine, *t.loaded);
    // The 16 extra bytes leave room to move the NodeBlock up to an address divisible by 16, which
    // is checked next.
    const size_t length = t.engine.Table().NodeBlockLength;
    // The loader holds NodeBlockLength + 16 bytes, modes 1 and 2 nothing.
    EXPECT_EQ(t.loader->heap.FreeMemory(), HeapSize - (length == 0 ? 0 : length + 16));
    if (length != 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(t.loaded->NodeBlock()) % 16, 0u);
    }
  }
}

// Only a file that is too short is refused; EveryCutOfTheFileIsRefused covers that side.
TEST(InternalForm, BytesAfterTheTableAreIgnored) {
  SavedTable t(FoldedLetters);
  ASSERT_TRUE(t.LoadBytes(t.Bytes() + "trailing bytes"));
  ExpectSameTables(t.engine, *t.loaded);
}

TEST(SaveInternalForm, Faults) {
  {
    // An engine without a table must be refused before the output file is created.
    CompilerFixture f;
    EXPECT_EQ(f.engine.SaveInternalForm(f.directory / "t.tbl"), InternalFormSaveError::NotLoaded);
    EXPECT_FALSE(test::PathExists(f.directory / "t.tbl"));
  }
  struct Case {
    std::string name;
    std::function<std::string(CompilerFixture&)> prepare;  // gives the output name
    InternalFormSaveError error;
    int64_t sizeLeft;  // -1: not checked
  };
  // The faults differ in where they strike. A header fault is reported as WriteFailed even if
  // closing fails too, but after a NodeBlock fault a failing close takes over and gives
  // CloseFailed. The bytes written before the fault stay in the file, as `sizeLeft` shows.
  const std::vector<Case> cases = {
      {"a directory", [](CompilerFixture& f) { return f.directory.Path(); }, InternalFormSaveError::CannotCreate, -1},
      {"a full disk", [](CompilerFixture&) { return std::string("/dev/full"); }, InternalFormSaveError::WriteFailed, -1},
      {"full inside the header",
       [](CompilerFixture& f) {
         f.fake.fileSystem.DiskFullAfter(f.directory / "t.tbl", 100);
         f.fake.fileSystem.FailClose(f.directory / "t.tbl", EIO);  // ignored after a header fault
         return f.directory / "t.tbl";
       },
       InternalFormSaveError::WriteFailed, 100},
      {"full inside the NodeBlock",
       [](CompilerFixture& f) {
         // The header takes 1638 bytes, so 2000 lets it through and stops the write 362 bytes into
         // the NodeBlock.
         f.fake.fileSystem.DiskFullAfter(f.directory / "t.tbl", 2000);
         return f.directory / "t.tbl";
       },
       InternalFormSaveError::WriteFailed, 2000},
      {"a failing close",
       [](CompilerFixture& f) {
         f.fake.fileSystem.FailClose(f.directory / "t.tbl", EIO);
         return f.directory / "t.tbl";
       },
       InternalFormSaveError::CloseFailed, -1},
      {"a failing close after a failed NodeBlock write",
       [](CompilerFixture& f) {
         f.fake.fileSystem.DiskFullAfter(f.directory / "t.tbl", 2000);
         f.fake.fileSystem.FailClose(f.directory / "t.tbl", EIO);
         return f.directory / "t.tbl";
       },
       InternalFormSaveError::CloseFailed, 2000},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so that faults set on one fake file system do not reach the
    // next.
    CompilerFixture f;
    ASSERT_TRUE(f.Compile(FoldedLetters));
    const std::string name = c.prepare(f);
    EXPECT_EQ(f.engine.SaveInternalForm(name), c.error) << c.name;
    if (c.sizeLeft >= 0) {
      EXPECT_EQ(int64_t(ReadFile(name).size()), c.sizeLeft) << c.name;
    }
    EXPECT_TRUE(f.engine.Loaded()) << c.name << ": the table stays usable";
  }
}

TEST(LoadInternalForm, FaultsOfTheFile) {
  SavedTable t(FoldedLetters);
  const std::string bytes = t.Bytes();

  EXPECT_FALSE(t.LoadFile(t.directory / "missing.tbl"));
  EXPECT_EQ(t.loadError, InternalFormLoadError::CannotOpen);

  // Too short, another signature, a text that begins like an internal form file.
  for (const std::string& other :
       {std::string(), bytes.substr(0, InternalFormHeaderSize - 1),
        "\xAEQdxOrdFilE\xAF" + bytes.substr(12), std::string(2000, 'a'),
        bytes.substr(0, 12) + DosText({"a b c"})}) {
    // An empty or short file counts as NotInternalForm, not as a read fault. The last text has the
    // right signature but is far shorter than a header; the 2000 letters are long enough but lack
    // the signature.
    EXPECT_FALSE(t.LoadBytes(other));
    EXPECT_EQ(t.loadError, InternalFormLoadError::NotInternalForm) << other.size();
    EXPECT_FALSE(t.loaded->Loaded());
  }

  const std::string name = t.directory.Write("read.tbl", bytes);
  // 0 and 100 fail inside the header. The third value fails 500 bytes into the NodeBlock, when its
  // memory has been taken, so the heap check below shows that it is given back.
  for (uint64_t readable : {uint64_t{0}, uint64_t{100}, uint64_t{InternalFormHeaderSize + 500}}) {
    auto loader = std::make_unique<FakePlatform>();
    loader->fileSystem.FailReadAfter(name, readable, EIO);
    CollatingEngine engine(loader->Get());
    EXPECT_EQ(engine.LoadInternalForm(name), InternalFormLoadError::ReadFailed) << readable;
    EXPECT_EQ(loader->heap.FreeMemory(), HeapSize);
  }

  // Closing is checked after the NodeBlock has been read; in modes 1 and 2 it is not.
  for (const auto& [specification, expected] :
       {std::pair{FoldedLetters, InternalFormLoadError::CloseFailed}, std::pair{DosText({"a b"}), InternalFormLoadError::Ok}}) {
    SavedTable s(specification);
    FakePlatform loader;
    // The fault is set on the loading platform only; the save in the constructor of `s` has
    // already succeeded on its own.
    loader.fileSystem.FailClose(s.file, EIO);
    CollatingEngine engine(loader.Get());
    EXPECT_EQ(engine.LoadInternalForm(s.file), expected);
  }
}

TEST(LoadInternalForm, ASecondTableIsRefused) {
  SavedTable t(FoldedLetters);
  // after a compilation
  EXPECT_EQ(t.engine.LoadInternalForm(t.file), InternalFormLoadError::AlreadyLoaded);

  ASSERT_TRUE(t.LoadFile(t.file));
  const size_t freeMemory = t.loader->heap.FreeMemory();
  // after a load
  EXPECT_EQ(t.loaded->LoadInternalForm(t.file), InternalFormLoadError::AlreadyLoaded);
  int16_t lineNumber = 0;
  std::string lineText;
  EXPECT_EQ(t.loaded->CompileSequence(t.directory / "spec.txt", lineNumber, lineText),
            SequenceError::AlreadyLoaded);
  // Neither refused call may take memory or release the block of the table in use.
  EXPECT_EQ(t.loader->heap.FreeMemory(), freeMemory);
}

TEST(LoadInternalForm, NeedsNodeBlockLengthAnd16BytesOfFreeMemory) {
  SavedTable t(FoldedLetters);
  const size_t needed = t.engine.Table().NodeBlockLength + 16u;
  // The exact limit and one byte less: the first load uses up the heap, the second must leave it
  // as it was.
  for (size_t freeMemory : {needed, needed - 1}) {
    FakePlatform loader({}, 8192);
    ASSERT_NE(loader.heap.Allocate(8192 - freeMemory), nullptr);  // filler
    ASSERT_EQ(loader.heap.FreeMemory(), freeMemory);
    CollatingEngine engine(loader.Get());
    EXPECT_EQ(engine.LoadInternalForm(t.file),
              freeMemory == needed ? InternalFormLoadError::Ok : InternalFormLoadError::NoMemory);
    EXPECT_EQ(loader.heap.FreeMemory(), freeMemory == needed ? 0 : freeMemory);
  }
  // Enough in all, but in two pieces: the heap cannot give the block, and says so
  // only by the result.
  FakePlatform loader({}, 2000);
  // 990 + 20 + 990 fill the heap of 2000. Once the outer blocks are released 1980 bytes are free,
  // but the 20 between them keep the pieces apart. The load needs 1132 to 1147 bytes, so the total
  // suffices and neither piece does. That is HeapOverflow; NoMemory is for a total that is too
  // small.
  uint8_t* low = loader.heap.Allocate(990);
  ASSERT_NE(loader.heap.Allocate(20), nullptr);
  uint8_t* high = loader.heap.Allocate(990);
  loader.heap.Release(low);
  loader.heap.Release(high);
  const size_t freeMemory = loader.heap.FreeMemory();
  ASSERT_GE(freeMemory, needed);
  CollatingEngine engine(loader.Get());
  EXPECT_EQ(engine.LoadInternalForm(t.file), InternalFormLoadError::HeapOverflow);
  EXPECT_FALSE(engine.Loaded());
  EXPECT_EQ(loader.heap.FreeMemory(), freeMemory);
  EXPECT_EQ(loader.ConsoleText(), "");
}

// A change to the saved folded letters: bytes put at file offsets.
struct Damage {
  std::string name;
  // Each put overwrites as many bytes as it holds, so the file keeps its size and later offsets
  // stay valid.
  std::vector<std::pair<size_t, std::string>> puts;
};

TEST(LoadInternalForm, DamagedFilesAreRefusedBeforeUse) {
  SavedTable t(FoldedLetters);
  const std::string bytes = t.Bytes();
  const uint16_t length = t.engine.Table().NodeBlockLength;
  constexpr size_t Block = InternalFormHeaderSize;  // the NodeBlock's offset in the file
  // Gives the file offset of a character's slot in the ListHeads: 1638 + 388 = 2026 for 'a'. The
  // cast keeps codes above 127 from becoming negative.
  auto head = [](char c) { return Block + 4 * size_t(uint8_t(c)); };
  // An element begins with its Next, so a put at `c` or `ch` redirects the list. The length of the
  // text is at +8, after Next and two weights of two bytes.
  const size_t c = Block + 1084, ch = Block + 1104;  // the elements c and ch
  // Several cases break one rule while the rest stays plausible. The ascending list runs c, ch,
  // None without a loop, but with the shorter element first. Length 1 turns ch into a second c. A
  // head at `length - 8` leaves 8 bytes where an element needs 9 before its text. Length 255 at
  // 1104 would end at 1368, beyond the block. Offset 60000 with tag 0 is neither a Link nor None.
  const std::vector<Damage> damages = {
      {"Mode 0", {{100, Le16(0)}}},
      {"Mode 4", {{100, Le16(4)}}},
      {"PrimaryWidth 0", {{94, Le16(0)}}},
      {"SecondaryWidth 3", {{96, Le16(3)}}},
      {"mode 3 without a NodeBlock", {{92, Le16(0)}}},
      {"a NodeBlock too short for the ListHeads", {{92, Le16(1023)}}},
      {"mode 1 with a NodeBlock", {{100, Le16(1)}}},
      {"a ListHeads entry aimed elsewhere", {{614 + 4 * 'a', Link(4 * 'b')}}},
      {"a head beyond the NodeBlock", {{head('a'), Link(length)}}},
      {"a head at the last bytes", {{head('a'), Link(uint16_t(length - 8))}}},
      {"a head into the ListHeads", {{head('a'), Link(4 * 'a')}}},
      {"an element of length 0", {{Block + 1044 + 8, std::string(1, '\0')}}},
      {"an element past the end", {{Block + 1104 + 8, std::string(1, '\xFF')}}},
      {"a list that loops", {{ch, Link(1104)}}},
      {"a list back to its start", {{c, Link(1104)}}},
      {"an ascending list", {{head('c'), Link(1084)}, {c, Link(1104)}, {ch, None}}},
      {"an element in another's list", {{head('a'), Link(1064)}}},
      {"two equal elements", {{Block + 1104 + 8, std::string(1, '\x01')}}},
      {"a Link with a tag 0 beyond the end", {{ch, Le16(60000) + Le16(0)}}},
  };
  for (const Damage& d : damages) {
    std::string damaged = bytes;
    for (const auto& [at, put] : d.puts) damaged.replace(at, put.size(), put);
    EXPECT_FALSE(t.LoadBytes(damaged)) << d.name;
    EXPECT_EQ(t.loadError, InternalFormLoadError::NotInternalForm) << d.name;
    EXPECT_FALSE(t.loaded->Loaded()) << d.name;
    // Some damage is found only after the NodeBlock has been read, so its memory must have been
    // released again.
    EXPECT_EQ(t.loader->heap.FreeMemory(), HeapSize) << d.name;
  }
}

TEST(LoadInternalForm, AListWhoseHeaderEntryIsNoneIsEmpty) {
  SavedTable t(FoldedLetters);
  std::string bytes = t.Bytes();
  // Only the header's entry is cleared; the slot in the ListHeads still points at ch. None is
  // accepted here, while the entry aimed at another slot is refused above.
  bytes.replace(614 + 4 * 'c', 4, None);
  ASSERT_TRUE(t.LoadBytes(bytes)) << t.loadError;
  InternalKey key;
  t.loaded->BuildInternalKey("ach", key);
  // Only a contributes: primary 01, separator 00, secondary 00. The length 3 is given because the
  // key contains zero bytes.
  EXPECT_EQ(key.View(), std::string("\x01\x00\x00", 3));  // neither c nor ch is found
}

TEST(LoadInternalForm, EveryCutOfTheFileIsRefused) {
  SavedTable t(FoldedLetters);
  const std::string bytes = t.Bytes();
  // Stops at 1, since an unsigned size would never drop below 0; the empty file is tested in
  // FaultsOfTheFile. ASSERT ends the test at the first wrong size instead of reporting thousands.
  for (size_t size = bytes.size() - 1; size >= 1; --size) {
    ASSERT_FALSE(t.LoadBytes(bytes.substr(0, size))) << size;
    // From 1638 bytes on the header is complete, so the missing part is noticed only while reading
    // the NodeBlock, as ReadFailed.
    ASSERT_EQ(t.loadError, size < InternalFormHeaderSize ? InternalFormLoadError::NotInternalForm : InternalFormLoadError::ReadFailed)
        << size;
  }
  // The uncut bytes load, so the refusals above are due to the cut alone.
  EXPECT_TRUE(t.LoadBytes(bytes));
}

// Keys under a table that was accepted: the key builder must stay inside its NodeBlock.
void BuildSomeKeys(const CollatingEngine& engine, std::mt19937& random) {
  for (int i = 0; i < 4; ++i) {
    std::string text(1 + random() % 40, ' ');
    // About a quarter of the characters are arbitrary bytes, the others come from the elements'
    // own letters, so that lists are really walked. No key is compared; a stray access has to show
    // as a crash or in the sanitizer build.
    for (char& c : text) c = char(random() % 4 == 0 ? random() % 256 : "aAbBcCh-'"[random() % 9]);
    InternalKey key;
    engine.BuildInternalKey(text, key);
  }
}

TEST(LoadInternalForm, MutatedFilesAreRefusedOrAcceptedWithoutHarm) {
  SavedTable t(FoldedLetters);
  const std::string bytes = t.Bytes();
  // A fixed seed makes each run try the same files, so a failure can be repeated.
  std::mt19937 random(20240601);
  int accepted = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string mutated = bytes;
    const int changes = 1 + int(random() % 8);
    for (int i = 0; i < changes; ++i) {
      // Mostly inside the fields that matter: the numbers, the ListHeads and the elements.
      const size_t at = random() % 2 ? 92 + random() % 10 : 614 + random() % (mutated.size() - 614);
      // Zero is chosen more often than chance would, as it makes None entries, empty texts and
      // zero lengths.
      mutated[at] = char(random() % 3 == 0 ? 0 : random() % 256);
    }
    if (random() % 5 == 0) mutated.resize(random() % mutated.size());
    if (t.LoadBytes(mutated)) {
      ++accepted;
      BuildSomeKeys(*t.loaded, random);
    } else {
      // Another error, such as NoMemory or CannotOpen, fails the test.
      EXPECT_TRUE(t.loadError == InternalFormLoadError::NotInternalForm ||
                  t.loadError == InternalFormLoadError::ReadFailed)
          << t.loadError;
    }
  }
  // Without an accepted file the keys would never be built and the test would pass without having
  // tried them.
  EXPECT_GT(accepted, 0);
}

TEST(CompileSequence, MutatedSpecificationsCompileOrFailWithoutHarm) {
  // Whole tokens rather than random bytes, so that some texts compile. Among them are malformed
  // ones, such as the unclosed "<9" and the code 256, one above the largest byte.
  const std::string pieces[] = {"a", "b", "ch", "[", "]", "{", "}", "<nil>", "<", ">", "<65>",
                                "<256>", " ", "\r\n", "*", "\x1A", "<9", "\xE9", "\t"};
  std::mt19937 random(19930305);
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    const int count = 1 + int(random() % 30);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    CompilerFixture f;
    if (!f.Compile(text)) {
      // A text that does not compile must give an error numbered 4 or higher that has a message.
      EXPECT_GE(static_cast<int16_t>(f.error), 4) << text;
      EXPECT_TRUE(SequenceErrorHasMessage(f.error)) << text;
      continue;
    }
    BuildSomeKeys(f.engine, random);
    ASSERT_EQ(f.engine.SaveInternalForm(f.directory / "t.tbl"), InternalFormSaveError::Ok) << text;
    FakePlatform loader;
    CollatingEngine engine(loader.Get());
    // Whatever the compiler accepts must also pass the loader's checks, so a new check there that
    // is too strict fails here.
    ASSERT_EQ(engine.LoadInternalForm(f.directory / "t.tbl"), InternalFormLoadError::Ok) << text;
    ExpectSameTables(f.engine, engine);
  }
}

}  // namespace
}  // namespace qdx
