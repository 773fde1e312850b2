// The letters and digits of key texts that no element matches, against small tables of
// every mode: what counts, what a <nil> list ignores instead, and what a character is
// with and without UTF-8 columns.
#include <gtest/gtest.h>

#include "engine/left_out.h"
#include "tests/engine/compiler_fixture.h"

namespace qdx {
namespace {

// The characters found, joined by "|".
class Joined : public LeftOutSink {
 public:
  void LeftOut(std::string_view character) override {
    if (!text.empty()) text += '|';
    text += character;
  }
  std::string text;
};

struct Table : test::CompilerFixture {
  explicit Table(const std::string& specification) {
    EXPECT_TRUE(Compile(specification + "\r\n")) << "error " << error << " in line " << lineNumber;
  }
  std::string Find(std::string_view text, bool utf8) const {
    Joined found;
    LeftOutFinder(engine, utf8).Find(text, found);
    return found.text;
  }
};

struct Case {
  const char* specification;
  bool utf8;
  const char* text;
  const char* leftOut;
};

TEST(LeftOutFinder, FindsTheLettersAndDigitsNoElementMatches) {
  static const Case cases[] = {
      // Mode 3: a letter that only begins a digraph is matched only as that digraph.
      {"a b ch d", false, "ch", ""},
      {"a b ch d", false, "cad", "c"},
      {"a b ch d", false, "xaYb9", "x|Y|9"},
      // Punctuation and blanks that no element matches are not letters or digits.
      {"a b ch d", false, "a-b c.d!", "c"},
      // After <nil>, characters are matched, and ignored rather than left out.
      {"<nil> [ x 7 ] a b ch", false, "x7axyz", "y|z"},
      // Mode 1, and mode 2: the compiler's lists tell the listed characters.
      {"<nil> [ x ] a b", false, "xab7", "7"},
      {"a { A } b <nil> [ x ]", false, "xAbq", "q"},
      // Bytes: every byte of 128 or more is a character of its own.
      {"a <233>", false, "a\xE9\xEA", "\xEA"},
      {"a <195><169>", false, "a\xC3\xA9\xC3\xAA", "\xC3|\xAA"},
      // UTF-8: a whole sequence no byte of which is matched, and no stray byte.
      {"a <195><169>", true, "a\xC3\xA9\xC3\xAA", "\xC3\xAA"},
      {"a <195><169>", true, "a\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC|\xF0\x9F\x98\x80"},
      {"a <195><169>", true, "\xA9" "a\xAA", ""},
      // A lead byte whose following byte an element takes stands alone.
      {"a <170>", true, "\xC3\xAA", "\xC3"},
      // A lead byte cut off by the end of the text, or before an ASCII byte.
      {"a", true, "a\xC3", "\xC3"},
      {"a", true, "\xC3" "ab", "\xC3|b"},
      // Inside an element a byte is not looked at again.
      {"a1 b", false, "a1b1", "1"},
      // Elements of three bytes beside two and one beginning alike, whole and cut off.
      {"a s ss ssz", false, "sssz", "z"},
      {"a s ss ssz", false, "xsszqss", "x|q"},
      {"a ssz", false, "ssza ss", "s|s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.specification) + " / " + c.text + (c.utf8 ? " (UTF-8)" : ""));
    Table table(c.specification);
    EXPECT_EQ(table.Find(c.text, c.utf8), c.leftOut);
  }
}

TEST(LeftOutFinder, LooksNoFurtherThanTheBytesWhereNothingCanBeLeftOut) {
  Table table("<nil> [ - ] a b c <195><169>");
  LeftOutFinder finder(table.engine, true);
  EXPECT_FALSE(finder.MayLeaveOut("abc-cab a"));
  // A lead byte begins elements, but not every text there matches one.
  EXPECT_TRUE(finder.MayLeaveOut("ab\xC3\xA9"));
  EXPECT_TRUE(finder.MayLeaveOut("abd"));
  EXPECT_EQ(table.Find("ab\xC3\xA9", true), "");
}

TEST(LeftOutFinder, SeesABytePastTheFirstSixteenWhereverItStands) {
  // One run of bytes that may begin a character left out (the digits and the bytes
  // beyond ASCII), and many runs (every other letter listed).
  std::string everyOther;
  for (char c = 'a'; c <= 'z'; c += 2) everyOther += std::string(" ") + c;
  struct Table2 {
    const char* name;
    std::string specification;
    char unlisted;
  };
  const Table2 tables[] = {
      {"few runs", "<nil> [ - ] a b c", '7'},
      {"few runs, beyond ASCII", "<nil> [ - ] a b c", static_cast<char>(0xE9)},
      {"many runs", "<nil> [ - ]" + everyOther, 'b'},
  };
  for (const Table2& t : tables) {
    SCOPED_TRACE(t.name);
    Table table(t.specification);
    LeftOutFinder finder(table.engine, false);
    const std::string plain(41, 'a');
    EXPECT_FALSE(finder.MayLeaveOut(plain));
    for (size_t at = 0; at < plain.size(); ++at) {
      std::string text = plain;
      text[at] = t.unlisted;
      EXPECT_TRUE(finder.MayLeaveOut(text)) << "at " << at;
    }
  }
}

TEST(LeftOutFinder, AFormOfModeOneCannotTellIgnoredCharactersFromUnlistedOnes) {
  // The internal form keeps only the weights: x weighs nothing, as an unlisted letter.
  Table compiled("<nil> [ x ] a b");
  const std::string name = compiled.directory / "t.tbl";
  ASSERT_EQ(compiled.engine.SaveInternalForm(name), InternalFormSaveError::Ok);
  test::CompilerFixture loaded;
  ASSERT_EQ(loaded.engine.LoadInternalForm(name), InternalFormLoadError::Ok);
  Joined found;
  LeftOutFinder(loaded.engine, false).Find("xaz", found);
  EXPECT_EQ(found.text, "x|z");
  // Mode 3 keeps its lists, and with them the ignored characters.
  Table multi("<nil> [ x ] a b ch");
  const std::string multiName = multi.directory / "m.tbl";
  ASSERT_EQ(multi.engine.SaveInternalForm(multiName), InternalFormSaveError::Ok);
  test::CompilerFixture reloaded;
  ASSERT_EQ(reloaded.engine.LoadInternalForm(multiName), InternalFormLoadError::Ok);
  Joined again;
  LeftOutFinder(reloaded.engine, false).Find("xaz", again);
  EXPECT_EQ(again.text, "z");
}

}  // namespace
}  // namespace qdx
