#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "engine/collating_engine.h"
#include "engine/element_shortcuts.h"
#include "tests/engine/compiler_fixture.h"
#include "tests/support/texts.h"

namespace qdx {
namespace {

// The table compiled from `lines`.
struct CompiledTable : test::CompilerFixture {
  explicit CompiledTable(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    EXPECT_TRUE(Compile(text)) << "error " << error << " in line " << lineNumber << ": " << lineText;
  }
};

using test::Hex;

// `count` copies of the hexadecimal byte list `unit`: RepeatHex("01 00", 2) is "01 00 01 00".
std::string RepeatHex(const std::string& unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    text += unit;
  }
  return text;
}

const std::vector<std::string>& FoldedLetters = test::FoldedLetterLines;

struct KeyCase {
  std::string text;
  KeyBuildResult result;
  std::string key;  // hexadecimal
};

// Each key by the shortcuts and by the list walk.
void ExpectKeys(const CompiledTable& table, const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    InternalKey key, walked;
    EXPECT_EQ(table.engine.BuildInternalKey(c.text, key), c.result) << c.text;
    EXPECT_EQ(Hex(key.View()), c.key) << c.text;
    EXPECT_EQ(table.engine.BuildInternalKeyByListWalk(c.text, walked), c.result) << c.text;
    EXPECT_EQ(Hex(walked.View()), c.key) << c.text;
  }
}

TEST(BuildInternalKey, ModeThreeSplitsTheTextIntoLongestElements) {
  CompiledTable table(FoldedLetters);
  ASSERT_EQ(table.engine.Table().Mode, 3);
  ExpectKeys(table, {
      {"Cab-ch", KeyBuildResult::Ok, "03 01 02 04 00 01 00 00 00"},
      {"cb", KeyBuildResult::Ok, "03 02 00 00 00"},
      {"ch", KeyBuildResult::Ok, "04 00 00"},
      {"c", KeyBuildResult::Ok, "03 00 00"},
      {"cx", KeyBuildResult::Ok, "03 00 00"},
      {"xxchxx", KeyBuildResult::Ok, "04 00 00"},  // found inside a run of unlisted characters
      {"xch", KeyBuildResult::Ok, "04 00 00"},
      {"xc", KeyBuildResult::Ok, "03 00 00"},  // ch would reach past the end
      {"Cc", KeyBuildResult::Ok, "03 03 00 01 00"},
      {"-'", KeyBuildResult::NothingWeighs, ""},
      {"xyz", KeyBuildResult::NothingWeighs, ""},
      {std::string(127, 'a'), KeyBuildResult::Ok, RepeatHex("01", 127) + " 00 " + RepeatHex("00", 127)},
      // 128 elements: the separator stays, the last two secondary bytes are cut.
      {std::string(128, 'a'), KeyBuildResult::Truncated, RepeatHex("01", 128) + " 00 " + RepeatHex("00", 126)},
      {std::string("A") + std::string(127, 'a'), KeyBuildResult::Truncated,
       RepeatHex("01", 128) + " 00 01 " + RepeatHex("00", 125)},
      // Key texts up to 1020 bytes, as 255 characters of UTF-8 may take.
      {std::string(1018, '-') + "ch", KeyBuildResult::Ok, "04 00 00"},
  });
}

TEST(BuildInternalKey, ModeOneUsesOnePrimaryByteACharacter) {
  CompiledTable table({"<nil> [ - ]", "a b c"});
  ASSERT_EQ(table.engine.Table().Mode, 1);
  ExpectKeys(table, {
      {"cab", KeyBuildResult::Ok, "03 01 02"},
      {"a-b?", KeyBuildResult::Ok, "01 02"},
      {"-?", KeyBuildResult::NothingWeighs, ""},
      {std::string(255, 'c'), KeyBuildResult::Ok, RepeatHex("03", 255)},
      {std::string(300, 'c'), KeyBuildResult::Truncated, RepeatHex("03", 255)},
      {std::string(1017, '-') + "cab", KeyBuildResult::Ok, "03 01 02"},
      {std::string(1020, 'c'), KeyBuildResult::Truncated, RepeatHex("03", 255)},
  });
}

TEST(BuildInternalKey, ModeTwoAppendsTheSecondaryBytes) {
  CompiledTable table({"a { A } b { B } c"});
  ASSERT_EQ(table.engine.Table().Mode, 2);
  ExpectKeys(table, {
      {"Ab", KeyBuildResult::Ok, "01 02 00 01 00"},
      {"x", KeyBuildResult::NothingWeighs, ""},
      {std::string(127, 'a'), KeyBuildResult::Ok, RepeatHex("01", 127) + " 00 " + RepeatHex("00", 127)},
      // The 128th contributing character is dropped from both parts.
      {std::string("A") + std::string(127, 'a'), KeyBuildResult::Truncated,
       RepeatHex("01", 127) + " 00 01 " + RepeatHex("00", 126)},
      {std::string(127, 'a') + "B", KeyBuildResult::Truncated,
       RepeatHex("01", 127) + " 00 " + RepeatHex("00", 127)},
      {std::string(1017, 'x') + "Ab", KeyBuildResult::Ok, "01 02 00 01 00"},
      {std::string(1020, 'a'), KeyBuildResult::Truncated, RepeatHex("01", 127) + " 00 " + RepeatHex("00", 127)},
  });
}

TEST(BuildInternalKey, ModeThreeWithoutSecondaryCutsAt255Bytes) {
  CompiledTable table({"a b ch"});
  ASSERT_EQ(table.engine.Table().Mode, 3);
  ASSERT_FALSE(table.engine.Table().HasSecondary);
  ExpectKeys(table, {
      {"ach", KeyBuildResult::Ok, "01 03"},
      {std::string(255, 'a'), KeyBuildResult::Ok, RepeatHex("01", 255)},
      {std::string(256, 'a'), KeyBuildResult::Truncated, RepeatHex("01", 255)},
      // Far more elements than a part holds: still cut, nothing written past it.
      {std::string(2000, 'a'), KeyBuildResult::Truncated, RepeatHex("01", 255)},
      // 255 two-character elements in 510 bytes fill the key exactly, as 255 two-byte
      // UTF-8 characters do.
      {test::Repeat("ch", 255), KeyBuildResult::Ok, RepeatHex("03", 255)},
      {test::Repeat("ch", 256), KeyBuildResult::Truncated, RepeatHex("03", 255)},
      {test::Repeat("ch", 510), KeyBuildResult::Truncated, RepeatHex("03", 255)},
      {std::string(1017, 'x') + "ach", KeyBuildResult::Ok, "01 03"},
  });
}

// Every character code as its own element: 256 primary weights, so two bytes each.
std::vector<std::string> AllCodes(bool withBraces) {
  std::vector<std::string> lines;
  for (int line = 0; line < 16; ++line) {
    std::string text;
    for (int code = 16 * line; code < 16 * line + 16; ++code) {
      text += '<';
      text += std::to_string(code);
      text += "> ";
    }
    lines.push_back(text);
  }
  if (withBraces) lines.push_back("{ }");
  return lines;
}

TEST(BuildInternalKey, ModeThreeWithWidePrimaryWeights) {
  for (bool withBraces : {false, true}) {
    CompiledTable table(AllCodes(withBraces));
    ASSERT_EQ(table.engine.Table().Mode, 3);
    ASSERT_EQ(table.engine.Table().PrimaryWidth, 2);
    ASSERT_EQ(table.engine.Table().HasSecondary, withBraces);
    // 200 elements of weight 256 give 400 primary bytes: cut to 255, so neither the
    // separator nor a secondary byte remains.
    ExpectKeys(table, {
        {"A", KeyBuildResult::Ok, withBraces ? "00 42 00 00" : "00 42"},
        {std::string(200, '\xff'), KeyBuildResult::Truncated, RepeatHex("01 00", 127) + " 01"},
        {std::string(1020, '\xff'), KeyBuildResult::Truncated, RepeatHex("01 00", 127) + " 01"},
    });
  }
}

TEST(BuildInternalKey, ModeThreeWithWideSecondaryWeights) {
  std::string braceList = "a {";
  for (int i = 0; i < 256; ++i) braceList += " x" + std::to_string(i);
  std::vector<std::string> lines;
  // The list written over several lines of about 150 characters.
  for (size_t at = 0; at < braceList.size();) {
    size_t cut = braceList.find(' ', std::min(at + 150, braceList.size()));
    if (cut == std::string::npos) cut = braceList.size();
    lines.push_back(braceList.substr(at, cut - at));
    at = cut;
  }
  lines.push_back("}");
  CompiledTable table(lines);
  ASSERT_EQ(table.engine.Table().SecondaryWidth, 2);
  ExpectKeys(table, {
      {"x255", KeyBuildResult::Ok, "01 00 01 00"},
      {"x25", KeyBuildResult::Ok, "01 00 00 1A"},
      {"x2a", KeyBuildResult::Ok, "01 01 00 00 03 00 00"},
  });
}

// A table of one-character elements gives the same keys in mode 3 (made so by an unused
// digraph) as in modes 1 and 2, as long as no key is cut: the element walk and the
// character lookup must agree on random texts.
TEST(BuildInternalKey, ModeThreeAgreesWithTheCharacterModes) {
  const std::string alphabet = "aAbBcxz-";
  std::mt19937 random(7);
  for (std::string specification : {"<nil> [ - ] a b c", "<nil> [ - ] a { A } b { B } c"}) {
    CompiledTable byCharacter({specification});
    CompiledTable byElement({specification + " zz"});
    ASSERT_EQ(byElement.engine.Table().Mode, 3);
    for (int round = 0; round < 2000; ++round) {
      std::string text(random() % 128, ' ');
      for (char& c : text) c = alphabet[random() % alphabet.size()];
      if (text.find("zz") != std::string::npos) continue;
      InternalKey expected, key;
      const KeyBuildResult expectedResult = byCharacter.engine.BuildInternalKey(text, expected);
      const KeyBuildResult result = byElement.engine.BuildInternalKeyByListWalk(text, key);
      ASSERT_EQ(result, expectedResult) << text;
      if (result != KeyBuildResult::EmptyText) {
        ASSERT_EQ(Hex(key.View()), Hex(expected.View())) << text;
      }
    }
  }
}

// The engine's shortcuts must give the keys of the list walk: random
// texts, some longer than a key holds, over tables with digraphs, elements that share
// their first two characters, ignored characters and both widths. Tables of one-byte
// weights take the narrow entries (`narrow`), with or without longer elements to walk;
// their alphabets make chains such as "chch", "cchh" and "llll". Every table also gets
// texts of the lengths where the builder changes course: 0, 1 and 2 characters, the
// longest key that fits with room to spare (123 or 248 one-character elements) and 255.
TEST(BuildInternalKey, TheShortcutsGiveTheKeysOfTheListWalk) {
  const std::vector<std::string> digraphs = {"<nil> [ - ]", "a { A } c { C } ch { cH } cha h", "[ chh ] ll l"};
  const std::vector<std::string> names = {"<nil> [ - ' , ]", "a { A } c { C } ch { Ch CH cH }",
                                          "h { H } l { L } ll { Ll LL } r rr { Rr }"};
  std::vector<std::string> wideSecondary = {"a {"};
  for (int i = 0; i < 300; ++i) wideSecondary.push_back(std::string("b").append(std::to_string(i)));
  wideSecondary.push_back("} b");
  struct Table {
    std::vector<std::string> lines;
    std::string alphabet;
    bool narrow;
    bool walks;
  } tables[] = {
      {digraphs, "aAcChHl-x", true, true},
      {names, "aAcChHlLrR-',x", true, false},
      {{"<nil> [ - ]", "a c ch h l ll"}, "achl-x", true, false},
      {AllCodes(true), "ab\xff\x01", false, false},
      {wideSecondary, "ab0123456789", false, false},
      {{"a b c"}, "abcx", false, false},
      // A digraph followed by a pair that begins a longer element; x and y begin
      // elements but are none alone.
      {{"a ab b bcd d xy xyz yb"}, "abcdxyz", true, true},
  };
  const size_t edgeLengths[] = {0, 1, 2, 3, 122, 123, 124, 127, 128, 247, 248, 249, 254, 255, 256};
  std::mt19937 random(11);
  for (const Table& t : tables) {
    CompiledTable table(t.lines);
    const ElementShortcuts& shortcuts = table.engine.Shortcuts();
    ASSERT_EQ(!shortcuts.Made(), table.engine.NodeBlock() == nullptr) << t.lines[0];
    ASSERT_EQ(!shortcuts.NarrowPairs.empty(), t.narrow) << t.lines[0];
    ASSERT_EQ(shortcuts.NarrowWalks, t.walks) << t.lines[0];
    auto expectSameKey = [&](const std::string& text) {
      InternalKey expected, key;
      const KeyBuildResult expectedResult = table.engine.BuildInternalKeyByListWalk(text, expected);
      ASSERT_EQ(table.engine.BuildInternalKey(text, key), expectedResult) << text;
      // The length alone, as a run that only counts keys measures it.
      uint8_t length = 0;
      ASSERT_EQ(table.engine.MeasureInternalKey(text, length), expectedResult) << text;
      if (expectedResult != KeyBuildResult::EmptyText) {
        ASSERT_EQ(length, expected.Length) << text;
        ASSERT_EQ(Hex(key.View()), Hex(expected.View())) << text;
      }
    };
    for (int round = 0; round < 3000; ++round) {
      std::string text(random() % 300, ' ');
      for (char& c : text) c = t.alphabet[random() % t.alphabet.size()];
      expectSameKey(text);
    }
    for (size_t length : edgeLengths) {
      // One character throughout: a key of exactly `length` elements (or none).
      for (char c : t.alphabet) expectSameKey(std::string(length, c));
      for (int round = 0; round < 20; ++round) {
        std::string text(length, ' ');
        for (char& c : text) c = t.alphabet[random() % t.alphabet.size()];
        expectSameKey(text);
      }
    }
  }
}

// A table of the third level or expansions finds its elements by the pair at each
// place; the keys must be the list walk's: digraphs, elements that share their first
// two characters or begin with another's, three-character elements, two-byte UTF-8
// letters, one-character elements listed after longer ones, and ignored characters.
TEST(BuildInternalKey, TheExtendedPairsGiveTheKeysOfTheListWalk) {
  const std::vector<std::vector<std::string>> tables = {
      {"<nil> [ - ]", "a { { A } \xc3\xa4 { \xc3\x84 } }", "c { { C } }", "ch { { CH Ch } }", "h { { H } }",
       "s { { S } \xc3\x9f < s s > }", "sch { { SCH } }"},
      {"a b x y", "ab { abc < a b > }", "abd", "xy { xyz < x y > }"},
      {"<nil> [ ' ]", "e", "l { { L } }", "ll { { LL Ll } }", "lll", "o { \xc5\x93 < o e > }"},
  };
  const std::string alphabets[] = {"aAcChHsS-\xc3\xa4\x84\x9f", "abcdxyz", "lLoe'\xc5\x93"};
  std::mt19937 random(23);
  for (size_t i = 0; i < std::size(tables); ++i) {
    CompiledTable table(tables[i]);
    ASSERT_TRUE(table.engine.Table().Extended()) << tables[i][0];
    ASSERT_FALSE(table.engine.Shortcuts().ExtendedPairs.empty());
    const std::string& alphabet = alphabets[i];
    for (int round = 0; round < 3000; ++round) {
      std::string text(1 + random() % 40, ' ');
      for (char& c : text) c = alphabet[random() % alphabet.size()];
      InternalKey expected, key;
      const KeyBuildResult expectedResult = table.engine.BuildInternalKeyByListWalk(text, expected);
      ASSERT_EQ(table.engine.BuildInternalKey(text, key), expectedResult) << Hex(text);
      ASSERT_EQ(Hex(key.View()), Hex(expected.View())) << Hex(text);
    }
  }
}

TEST(BuildInternalKey, EmptyTextAndNoTableLeaveTheKeyAlone) {
  InternalKey key;
  key.Assign("kept");
  {
    FakePlatform fake;
    CollatingEngine unloaded(fake.Get());
    EXPECT_FALSE(unloaded.Shortcuts().Made());
    for (std::string text : {"", "abc"}) {
      EXPECT_EQ(unloaded.BuildInternalKey(text, key), KeyBuildResult::NotLoaded);
      EXPECT_EQ(unloaded.BuildInternalKeyByListWalk(text, key), KeyBuildResult::NotLoaded);
    }
  }
  CompiledTable table(FoldedLetters);
  EXPECT_EQ(table.engine.BuildInternalKey("", key), KeyBuildResult::EmptyText);
  EXPECT_EQ(table.engine.BuildInternalKeyByListWalk("", key), KeyBuildResult::EmptyText);
  EXPECT_EQ(key.View(), "kept");
}

}  // namespace
}  // namespace qdx
