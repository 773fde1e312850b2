// The third level and expansions: their keys, their internal form, and the compiler's
// errors for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/compiler_fixture.h"

namespace qdx::test {
namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string KeyHex(const CollatingEngine& engine, const std::string& text) {
  InternalKey key;
  InternalKey walked;
  const KeyBuildResult result = engine.BuildInternalKey(text, key);
  EXPECT_EQ(engine.BuildInternalKeyByListWalk(text, walked), result) << text;
  EXPECT_EQ(key.View(), walked.View()) << text;
  return Hex(key.View());
}

// German with case after accents (a, A, ä, Ä; bar < Bar < bär < Bär), ß weighing as s s
// and after it at the second level, œ as o e after it at the third, the digraph ch, and
// the hyphen ignored. Weights: a 1, b 2, c 3, ch 4, e 5, o 6, r 7, s 8.
const std::string German = Lines({
    "* case after accents",
    "<nil> [ - ]",
    "a { { A } ä { Ä } }",
    "b { { B } } c { { C } } ch { { Ch CH } }",
    "e { { E } } o { { O } }",
    "r { { R } }",
    "s { { S } ß < s s > }",
    "* œ after oe at the third level, Œ after Œ's string OE",
    "œ < o e > { Œ < o e > }",
});

TEST(LevelsKeys, ThreeLevelsInOrderAndExpansionsAgainstTheirStrings) {
  CompilerFixture t;
  // The œ line lies outside a brace list: it is refused, and the table is built without it.
  ASSERT_FALSE(t.Compile(German));
  EXPECT_EQ(t.error, SequenceError::ExpansionOutsideBraces);
  EXPECT_EQ(t.lineNumber, 9);
  CompilerFixture f;
  ASSERT_TRUE(f.Compile(Lines({"<nil> [ - ]", "a { { A } ä { Ä } }",
                               "b { { B } } c { { C } } ch { { Ch CH } }",
                               "e { { E } } o { { O œ < o e > Œ < o e > } }", "r { { R } }",
                               "s { { S } ß < s s > }"})))
      << f.error << " " << f.lineNumber;
  EXPECT_TRUE(f.engine.Table().HasThird);
  EXPECT_TRUE(f.engine.Table().HasExpansions);
  EXPECT_EQ(f.engine.Table().Mode, 3);
  struct Case {
    std::string text;
    std::string key;
  };
  const std::vector<Case> cases = {
      // first level, separator, second level, separator, third level
      {"bar", "02 01 07 00 00 00 00 00 00 00 00"},
      {"Bar", "02 01 07 00 00 00 00 00 01 00 00"},
      {"bär", "02 01 07 00 00 01 00 00 00 00 00"},
      {"Bär", "02 01 07 00 00 01 00 00 01 00 00"},
      // ß against ss: equal first, after at the second level
      {"ss", "08 08 00 00 00 00 00 00"},
      {"ß", "08 08 00 00 01 00 00 00"},
      {"Ss", "08 08 00 00 00 00 01 00"},
      // œ against oe: equal first and second, after at the third; Œ after œ there
      {"oe", "06 05 00 00 00 00 00 00"},
      {"œ", "06 05 00 00 00 00 00 02"},
      {"Œ", "06 05 00 00 00 00 00 03"},
      {"Oe", "06 05 00 00 00 00 01 00"},
      // an expansion at the start and the end of a key, beside digraphs and ignorables
      {"ßch", "08 08 04 00 00 01 00 00 00 00 00"},
      {"-ß-", "08 08 00 00 01 00 00 00"},
      {"Chß", "04 08 08 00 00 00 01 00 01 00 00"},
      {"CHa-ß", "04 01 08 08 00 00 00 00 01 00 02 00 00 00"},
      {"-", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyHex(f.engine, c.text), c.key) << c.text;
  // The dictionary orders, as the key bytes compare.
  auto key = [&](const std::string& text) {
    InternalKey k;
    f.engine.BuildInternalKey(text, k);
    return std::string(k.View());
  };
  const std::vector<std::string> ordered = {"bar", "Bar", "bär", "Bär", "oe", "œ", "Œ", "Oe",
                                            "ss", "Ss", "ß"};
  for (size_t i = 1; i < ordered.size(); ++i) {
    EXPECT_LT(key(ordered[i - 1]), key(ordered[i])) << ordered[i - 1] << " < " << ordered[i];
  }
}

TEST(LevelsKeys, ExpansionsWithoutAThirdLevelAndMultiCharacterOwners) {
  CompilerFixture f;
  // Hungarian: ssz weighs as sz sz and follows szsz at the second level.
  ASSERT_TRUE(f.Compile(Lines({"s { S } sz { Sz ssz < sz sz > }"}))) << f.error;
  EXPECT_FALSE(f.engine.Table().HasThird);
  EXPECT_EQ(KeyHex(f.engine, "szsz"), "02 02 00 00 00");
  EXPECT_EQ(KeyHex(f.engine, "ssz"), "02 02 00 00 02");
  EXPECT_EQ(KeyHex(f.engine, "Szsz"), "02 02 00 01 00");
  EXPECT_EQ(KeyHex(f.engine, "sssz"), "01 02 02 00 00 00 02");
}

TEST(LevelsKeys, LongKeysAreCutAtTheirLimitAndWideThirdWeightsTakeTwoBytes) {
  CompilerFixture f;
  ASSERT_TRUE(f.Compile(Lines({"s { { S } ß < s s > }"})));
  InternalKey key;
  EXPECT_EQ(f.engine.BuildInternalKey(std::string(200, 's'), key), KeyBuildResult::Truncated);
  EXPECT_EQ(key.Length, MaxKeyLength);
  std::string sharps;
  for (int i = 0; i < 200; ++i) sharps += "ß";
  EXPECT_EQ(f.engine.BuildInternalKey(sharps, key), KeyBuildResult::Truncated);
  EXPECT_EQ(key.View(), std::string(MaxKeyLength, '\x01'));

  std::string many = "a { {";
  for (int i = 0; i < 300; ++i) many += "\r\nx" + std::to_string(i);
  CompilerFixture wide;
  ASSERT_TRUE(wide.Compile(many + " } }\r\n"));
  EXPECT_EQ(wide.engine.Table().ThirdWidth, 2);
  EXPECT_EQ(KeyHex(wide.engine, "ax299"), "01 01 00 00 00 00 00 00 01 2C");
}

TEST(LevelsKeys, BracketsInsideTheThirdLevelAndAfterItCopyTheElementBefore) {
  CompilerFixture f;
  ASSERT_TRUE(f.Compile(Lines({"a { { A [ Á ] } ä [ æ ] }"})));
  EXPECT_EQ(KeyHex(f.engine, "Á"), KeyHex(f.engine, "A"));
  EXPECT_EQ(KeyHex(f.engine, "æ"), KeyHex(f.engine, "ä"));
  EXPECT_EQ(KeyHex(f.engine, "æ"), "01 00 01 00 00");
}

// A compiled table with the new levels, saved and loaded again.
struct SavedLevels : CompilerFixture {
  SavedLevels() {
    EXPECT_TRUE(Compile(Lines({"<nil> [ - ]", "a { { A } ä { Ä } } ch", "s { { S } ß < s s > }"})));
    EXPECT_EQ(engine.SaveInternalForm(file), InternalFormSaveError::Ok);
    bytes = ReadFile(file);
  }
  InternalFormLoadError Load(const std::string& image) {
    platform = std::make_unique<FakePlatform>(std::vector<std::string>{}, HeapSize);
    loaded = std::make_unique<CollatingEngine>(platform->Get());
    return loaded->LoadInternalForm(directory.Write("other.tbl", image));
  }
  std::string file = directory / "levels.tbl";
  std::string bytes;
  std::unique_ptr<FakePlatform> platform;
  std::unique_ptr<CollatingEngine> loaded;
};

TEST(LevelsForm, IsSavedUnderItsOwnSignatureAndReadBackWhole) {
  SavedLevels t;
  ASSERT_EQ(t.bytes.substr(0, SignatureSize), std::string(reinterpret_cast<const char*>(LevelsSignature), SignatureSize));
  const size_t blocks = InternalFormHeaderSize + t.engine.Table().NodeBlockLength;
  ASSERT_GT(t.bytes.size(), blocks);
  // The ExtensionBlock: its length, both flags, ThirdWidth 1, and A, Ä, S, ß.
  EXPECT_EQ(Hex(t.bytes.substr(blocks, 10)), "2A 00 00 00 01 01 01 00 04 00");
  ASSERT_EQ(t.Load(t.bytes), InternalFormLoadError::Ok);
  EXPECT_TRUE(t.loaded->Table().HasThird);
  EXPECT_TRUE(t.loaded->Table().HasExpansions);
  for (const std::string word : {"Bär", "ß", "Aß-ch", "ss", "s", "-"}) {
    EXPECT_EQ(KeyHex(*t.loaded, word), KeyHex(t.engine, word)) << word;
  }
  // Saved again by the loader, the file is the same but for its date and time.
  const std::string again = t.directory / "again.tbl";
  ASSERT_EQ(t.loaded->SaveInternalForm(again), InternalFormSaveError::Ok);
  EXPECT_TRUE(ReadFile(again) == t.bytes);
}

TEST(LevelsForm, EveryCutAndEveryDamageIsRefused) {
  SavedLevels t;
  for (size_t size = 0; size < t.bytes.size(); ++size) {
    const InternalFormLoadError error = t.Load(t.bytes.substr(0, size));
    EXPECT_EQ(error, InternalFormLoadError::NotInternalForm) << size;
    EXPECT_FALSE(t.loaded->Loaded());
  }
  EXPECT_EQ(t.Load(t.bytes + '\0'), InternalFormLoadError::NotInternalForm);
  const size_t block = InternalFormHeaderSize + t.engine.Table().NodeBlockLength;
  struct Damage {
    const char* name;
    size_t at;
    char value;
  };
  const std::vector<Damage> damages = {
      {"flags both 0", block + 4, 0}, {"flag 2", block + 5, 2},
      {"ThirdWidth 3", block + 6, 3}, {"one entry more", block + 8, 5},
      {"an offset inside an element", block + 10, 1}, {"an expansion of 9", block + 14 + 10 * 0, 9},
      {"mode 2", InternalFormHeaderSize - 1638 + 100, 2},
  };
  for (const Damage& d : damages) {
    std::string damaged = t.bytes;
    damaged[d.at] = d.value;
    EXPECT_EQ(t.Load(damaged), InternalFormLoadError::NotInternalForm) << d.name;
  }
}

// A reader of the present signature alone compares the first 12 bytes, finds another
// signature and reads the file as a specification, whose first line is a faulty code.
TEST(LevelsForm, AReaderOfTwoLevelsRefusesItAsAFormAndAsASpecification) {
  SavedLevels t;
  EXPECT_NE(t.bytes.substr(0, SignatureSize),
            std::string(reinterpret_cast<const char*>(InternalFormSignature), SignatureSize));
  CompilerFixture reader;
  EXPECT_FALSE(reader.CompileFile(t.file));
  EXPECT_EQ(reader.error, SequenceError::CodeNonDigit);
  EXPECT_EQ(reader.lineNumber, 1);
  EXPECT_EQ(reader.lineText, "<QdxLevels>");
}

TEST(LevelsCompiler, EveryMalformedUseNamesItsLine) {
  using E = SequenceError;
  struct Case {
    std::vector<std::string> lines;
    SequenceError error;
    int16_t lineNumber;
    std::string lineText;
  };
  const std::vector<Case> cases = {
      {{"a", "b < a >"}, E::ExpansionOutsideBraces, 2, "b < a >"},
      {{"a [ b < a > ]"}, E::ExpansionOutsideBraces, 1, "a [ b < a > ]"},
      {{"a { < a > }"}, E::ExpansionWithoutElement, 1, "a { < a > }"},
      {{"a { b < a > < a > }"}, E::ExpansionWithoutElement, 1, "a { b < a > < a > }"},
      {{"a { b [ ] < a > }"}, E::ExpansionWithoutElement, 1, "a { b [ ] < a > }"},
      {{"<nil> < a >"}, E::NilWithoutList, 1, "<nil> < a >"},
      {{"a { b < x > }"}, E::ExpansionUnknownElement, 1, "a { b < x > }"},
      {{"a { b < b > }"}, E::ExpansionUnknownElement, 1, "a { b < b > }"},
      {{"a { b < c > } c"}, E::ExpansionUnknownElement, 1, "a { b < c > } c"},
      {{"<nil> [ - ] a { b < - > }"}, E::ExpansionUnknownElement, 1, "<nil> [ - ] a { b < - > }"},
      {{"a { b < > }"}, E::ExpansionEmpty, 1, "a { b < > }"},
      {{"a { b < a a a a a a a a a > }"}, E::ExpansionTooLong, 1, "a { b < a a a a a a a a a > }"},
      {{"a { b < a a a a a > c < b b > }"}, E::ExpansionTooLong, 1, "a { b < a a a a a > c < b b > }"},
      {{"a { b < a [ > }"}, E::ListInExpansion, 1, "a { b < a [ > }"},
      {{"a { b < a } >"}, E::ListInExpansion, 1, "a { b < a } >"},
      {{"a { b < a { > }"}, E::ListInExpansion, 1, "a { b < a { > }"},
      {{"a { b < a < > }"}, E::ListInExpansion, 1, "a { b < a < > }"},
      {{"a { b < <nil> > }"}, E::ListInExpansion, 1, "a { b < <nil> > }"},
      {{"a { b < a", "* open"}, E::MissingAngle, 2, "* open"},
      {{"a { { b { c } } }"}, E::BraceAfterOpenList, 1, "a { { b { c } } }"},
      {{"a { { b", "}"}, E::MissingBrace, 2, "}"},
      {{"a { b < a<6 > }"}, E::CodeNotClosed, 1, "a { b < a<6 > }"},
  };
  for (const Case& c : cases) {
    CompilerFixture f;
    EXPECT_FALSE(f.Compile(Lines(c.lines))) << c.lines.back();
    EXPECT_EQ(f.error, c.error) << c.lines.back();
    EXPECT_EQ(f.lineNumber, c.lineNumber) << c.lines.back();
    EXPECT_EQ(f.lineText, c.lineText) << c.lines.back();
    EXPECT_FALSE(f.engine.Loaded());
    EXPECT_EQ(f.fake.heap.FreeMemory(), HeapSize) << "the reservation is returned";
  }
  // Outside an expansion ">" is the element it always was, and "<" with a code is a code.
  CompilerFixture f;
  ASSERT_TRUE(f.Compile(Lines({"a > <60> { b }"})));
  EXPECT_FALSE(f.engine.Table().Extended());
  EXPECT_EQ(KeyHex(f.engine, "<>"), "03 02 00 00 00");
}

}  // namespace
}  // namespace qdx::test
