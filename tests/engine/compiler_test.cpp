/*
 * Compiles small specification texts in-process and checks the weights, modes, lists, error
 * reports and heap use that result. A CompilerFixture writes the text to a scratch file, runs the
 * engine on its own fake heap and keeps the error, line number and line text for the checks. An
 * engine takes one table, so the table-driven tests build a new fixture for each case. Mode 3
 * results are read back from the NodeBlock through ListElements, modes 1 and 2 from the character
 * tables. The file also tests the decoding of codes such as "<65>" directly, without an engine.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "phases/file_names.h"
#include "tests/engine/compiler_fixture.h"
#include "tests/support/texts.h"

namespace qdx {
namespace {

using test::CompilerFixture;
using test::DosText;
using test::ListedElement;
using test::ListElements;

using Elements = std::vector<ListedElement>;

const std::string FoldedLetters = DosText(test::FoldedLetterLines);

TEST(CompileSequence, FoldedLettersGiveTheWeightsFlagsAndListsOfModeThree) {
  CompilerFixture f;
  ASSERT_TRUE(f.Compile(FoldedLetters));
  EXPECT_EQ(f.error, SequenceError::Ok);
  EXPECT_TRUE(f.engine.Loaded());
  const CollatingTable& table = f.engine.Table();
  EXPECT_TRUE(table.HasSecondary);
  EXPECT_TRUE(table.HasMultiChar);
  EXPECT_EQ(table.PrimaryWidth, 1);
  EXPECT_EQ(table.SecondaryWidth, 1);
  EXPECT_EQ(table.Mode, 3);
  // Each list in descending order: ch before c.
  EXPECT_EQ(ListElements(f.engine), (Elements{{"'", 0, 0}, {"-", 0, 0}, {"A", 1, 1}, {"B", 2, 1},
                                              {"C", 3, 1}, {"a", 1, 0}, {"b", 2, 0}, {"ch", 4, 0},
                                              {"c", 3, 0}}));
  // The character tables stop at ch, the first element of two characters.
  EXPECT_EQ(table.PrimaryByChar[uint8_t('c')], 3);
  // "C" comes before ch in list order of weights (3 against 4), so both of its weights had reached
  // the character tables when they stopped.
  EXPECT_EQ(table.SecondaryByChar[uint8_t('C')], 1);
  EXPECT_EQ(table.PrimaryByChar[uint8_t('-')], 0);
  EXPECT_EQ(table.PrimaryByChar[uint8_t('h')], 0);
  // The name is stored in upper case and filled with blanks to the field's fixed width. The count
  // of blanks is unsigned, so this check needs a scratch path no longer than SourceNameSize.
  EXPECT_EQ(std::string(table.SourceName, SourceNameSize),
            UpperCased(f.directory / "spec.txt") +
                std::string(SourceNameSize - (f.directory / "spec.txt").size(), ' '));

  // Nine elements after the ListHeads, 1,115 bytes in all; NodeBlockLength adds the
  // 1 to 16 bytes that lie before the NodeBlock in its reservation, and the heap keeps
  // those bytes and NodeBlockLength from the NodeBlock's start.
  const size_t lead = table.NodeBlockLength - 1115u;
  // The 1,115 bytes are 256 links of 4 bytes (1,024) and nine elements of 9 bytes plus their text
  // (81 + 10, as ch has two characters). What NodeBlockLength holds beyond that is the lead.
  EXPECT_GE(lead, 1u);
  EXPECT_LE(lead, 16u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(f.engine.NodeBlock()) % 16, 0u);
  // The lead is counted twice, once before the NodeBlock and once inside NodeBlockLength. With a
  // lead of 16 the length is 1,131 and the heap is short by 1,147 bytes.
  EXPECT_EQ(f.fake.heap.FreeMemory(), HeapSize - lead - table.NodeBlockLength);
  for (size_t c = 0; c < 256; ++c) {
    // A head in the table is the offset of the code's own link at the start of the NodeBlock, so
    // it is not the none link even for a character without elements; the link it leads to marks
    // the empty list.
    EXPECT_EQ(StoredLinkOffset(table.ListHeads[c]), 4 * c);
    EXPECT_FALSE(IsNoneLink(table.ListHeads[c]));
  }
}

// The lines are joined with CR LF before compiling. Line numbers count from 1, and lineText is the
// whole line at fault, not the token.
struct ErrorCase {
  std::vector<std::string> lines;
  SequenceError error;
  int16_t lineNumber;
  std::string lineText;
};

TEST(CompileSequence, EverySyntaxErrorNamesItsLine) {
  using E = SequenceError;
  // The line named is the one being read when the fault shows, which need not be where it began: a
  // list left open is reported on the last line, and a NilMarker without a list at the element
  // that follows it. Elements are compared after decoding, so "<97> a" is a duplicate. The marker
  // is recognised only in lower case and as a whole token; "<NIL>" and "x<nil>" are read as codes
  // and fail on a non-digit.
  const std::vector<ErrorCase> cases = {
      {{"a [ b", "[ c ]"}, E::BracketAfterBracket, 2, "[ c ]"},
      {{"* comment lines count", "a b ]"}, E::CloseBracketAlone, 2, "a b ]"},
      {{"<nil> ]"}, E::CloseBracketAlone, 1, "<nil> ]"},
      {{"[ a { b }"}, E::BraceAfterOpenList, 1, "[ a { b }"},
      {{"a { b { c", "{ d }"}, E::BraceAfterOpenList, 2, "{ d }"},
      {{"a } b"}, E::CloseBraceAlone, 1, "a } b"},
      {{"a { b [ c } ]"}, E::CloseBraceAlone, 1, "a { b [ c } ]"},
      {{"<nil> }"}, E::CloseBraceAlone, 1, "<nil> }"},
      {{"a [ b", "c"}, E::MissingBracket, 2, "c"},
      {{"{ a [ b"}, E::MissingBracket, 1, "{ a [ b"},  // both lists open: the bracket is reported
      {{"a { b", "", "* the end"}, E::MissingBrace, 3, "* the end"},
      {{"a", "b<65"}, E::CodeNotClosed, 2, "b<65"},
      {{"<1234>"}, E::CodeNotClosed, 1, "<1234>"},
      {{"x<"}, E::CodeNotClosed, 1, "x<"},
      {{"<NIL>"}, E::CodeNonDigit, 1, "<NIL>"},
      {{"x<nil>"}, E::CodeNonDigit, 1, "x<nil>"},
      {{"<6<5>>"}, E::CodeNonDigit, 1, "<6<5>>"},
      {{"<256>"}, E::CodeTooLarge, 1, "<256>"},
      {{"a b", "a"}, E::DuplicateElement, 2, "a"},
      {{"a { b } [ b ]"}, E::DuplicateElement, 1, "a { b } [ b ]"},
      {{"<nil> [ x ] x"}, E::DuplicateElement, 1, "<nil> [ x ] x"},
      {{"<97> a"}, E::DuplicateElement, 1, "<97> a"},
      {{"a { b <nil> }"}, E::NilInBraces, 1, "a { b <nil> }"},
      {{"a { [ <nil> ] }"}, E::NilInBraces, 1, "a { [ <nil> ] }"},
      {{"a [ <nil> ]"}, E::NilInBrackets, 1, "a [ <nil> ]"},
      {{"<nil>", "a"}, E::NilWithoutList, 2, "a"},
      {{"<nil> <nil>"}, E::NilWithoutList, 1, "<nil> <nil>"},
      {{"<nil> { a }"}, E::NilWithoutList, 1, "<nil> { a }"},
  };
  for (const ErrorCase& c : cases) {
    CompilerFixture f;
    std::string text;
    for (const std::string& line : c.lines) text += line + "\r\n";
    // The last line of the case stands in the failure message to tell which case went wrong.
    EXPECT_FALSE(f.Compile(text)) << c.lines.back();
    EXPECT_EQ(f.error, c.error) << c.lines.back();
    EXPECT_EQ(f.lineNumber, c.lineNumber) << c.lines.back();
    EXPECT_EQ(f.lineText, c.lineText) << c.lines.back();
    EXPECT_FALSE(f.engine.Loaded());
    EXPECT_EQ(f.fake.heap.FreeMemory(), HeapSize) << "the reservation is returned";
  }
}

TEST(DecodeElementCodes, CodesBecomeCharacters) {
  using E = SequenceError;
  // Each token is decoded in place. In "<60>65>" the code gives "<" and the scan goes on behind
  // it, so the result is "<65>" and not "A". "<1234>" fails for want of a ">" after three digits,
  // before its value is looked at, whereas "<256>" is well formed and too large.
  const std::vector<std::tuple<std::string, SequenceError, std::string>> cases = {
      {"abc", E::Ok, "abc"},
      {"<91>", E::Ok, "["},
      {"<32>", E::Ok, " "},
      {"<>", E::Ok, std::string(1, '\0')},
      {"<0>", E::Ok, std::string(1, '\0')},
      {"<000>", E::Ok, std::string(1, '\0')},  // three digits and ">": the longest code
      {"<255>", E::Ok, "\xFF"},
      {"<60>", E::Ok, "<"},
      {"<60>65>", E::Ok, "<65>"},  // a produced "<" is not examined again
      {"a<65>b<66>", E::Ok, "aAbB"},
      {"<1234>", E::CodeNotClosed, ""},
      {"<12", E::CodeNotClosed, ""},
      {"<", E::CodeNotClosed, ""},
      {"<1a>", E::CodeNonDigit, ""},
      {"<NIL>", E::CodeNonDigit, ""},
      {"<256>", E::CodeTooLarge, ""},
      {"<999>", E::CodeTooLarge, ""},
  };
  for (const auto& [token, error, decoded] : cases) {
    std::string text = token;
    // Starts as true so that the check below proves that the function clears it, on failures too.
    bool nil = true;
    EXPECT_EQ(DecodeElementCodes(text, nil), error) << token;
    EXPECT_FALSE(nil) << token;
    // After an error the text is left unchecked: callers get no promise here about what it holds.
    if (error == E::Ok) {
      EXPECT_EQ(text, decoded) << token;
    }
  }
  // The NilMarker is reported through the flag and its text stays undecoded.
  std::string nil = "<nil>";
  bool isNil = false;
  EXPECT_EQ(DecodeElementCodes(nil, isNil), E::Ok);
  EXPECT_TRUE(isNil);
  EXPECT_EQ(nil, "<nil>");
}

// The text is the complete file with its line ends, so that a case can mix CR LF, LF alone and
// Ctrl-Z.
struct ModeCase {
  std::string name;
  std::string text;
  uint16_t mode;
  Elements elements;  // mode 3: the lists; modes 1 and 2: the one-character elements
};

// The weights of the one-character elements, from PrimaryByChar and SecondaryByChar.
Elements CharacterWeights(const CollatingTable& table, const std::string& characters) {
  Elements weights;
  for (char c : characters) {
    // A plain char may be signed, and a code above 127 would then index before the table.
    auto code = static_cast<uint8_t>(c);
    weights.push_back({std::string(1, c), table.PrimaryByChar[code], table.SecondaryByChar[code]});
  }
  return weights;
}

TEST(CompileSequence, TokensListsAndModes) {
  const std::string nul(1, '\0');
  // A bracket list shares the weights of the element before it, while a brace list keeps the
  // primary weight and counts the secondary up from 1. In "a { b [ c ] d }" all four have primary
  // 1, b and c share secondary 1 and d gets 2. With no element before them, listed characters have
  // primary 0. In the Ctrl-Z case the "]" after the mark would be an error if it were read. In the
  // descending case code 200 comes before "z" only when bytes compare as unsigned.
  const std::vector<ModeCase> cases = {
      {"comments, blanks and empty lines only", DosText({"* nothing", "", "    "}), 1, {}},
      {"the NilMarker last", DosText({"a <nil>"}), 1, {{"a", 1, 0}}},
      {"the NilMarker with an empty list", DosText({"<nil> [ ] a"}), 1, {{"a", 1, 0}}},
      {"brackets next to letters", DosText({"a[b]c"}), 1, {{"a", 1, 0}, {"b", 1, 0}, {"c", 2, 0}}},
      {"a star inside a line", DosText({" * x"}), 1, {{"*", 1, 0}, {"x", 2, 0}}},
      {"case is not folded", DosText({"a A"}), 1, {{"a", 1, 0}, {"A", 2, 0}}},
      {"codes for separators", DosText({"<91> <32> <>"}), 1, {{"[", 1, 0}, {" ", 2, 0}, {nul, 3, 0}}},
      {"lists before every element", DosText({"[ x ] { y } a"}), 2, {{"x", 0, 0}, {"y", 0, 1}, {"a", 1, 0}}},
      {"an empty brace list", DosText({"a { }"}), 2, {{"a", 1, 0}}},
      {"a bracket list inside a brace list", DosText({"a { b [ c ] d }"}), 2,
       {{"a", 1, 0}, {"b", 1, 1}, {"c", 1, 1}, {"d", 1, 2}}},
      {"lists change only their own elements", DosText({"a { b } [ c ]"}), 2,
       {{"a", 1, 0}, {"b", 1, 1}, {"c", 1, 0}}},
      {"brace lists number again from 1", DosText({"a { b } c { d e }"}), 2,
       {{"a", 1, 0}, {"b", 1, 1}, {"c", 2, 0}, {"d", 2, 1}, {"e", 2, 2}}},
      {"a Ctrl-Z ends the file", "a\r\nb\x1A\r\nc ]\r\n", 1, {{"a", 1, 0}, {"b", 2, 0}, {"c", 0, 0}}},
      // Lists in descending order of unsigned bytes, a prefix after the longer text.
      {"descending lists", DosText({"c ch c<200> cz"}), 3,
       {{"c\xC8", 3, 0}, {"cz", 4, 0}, {"ch", 2, 0}, {"c", 1, 0}}},
      {"a tab is an ordinary character", DosText({"a\tb b"}), 3, {{"a\tb", 1, 0}, {"b", 2, 0}}},
      {"a line feed alone is an ordinary character", "x\r\na\nb\r\n", 3, {{"a\nb", 2, 0}, {"x", 1, 0}}},
      // A first line ended by LF alone makes a Unix file: a later CR LF ends its line in
      // the LF, and the CR, as a Ctrl-Z, is a character of an element.
      {"a Unix file's carriage return is a character", "a b\nc d\r\ne\n", 3,
       {{"a", 1, 0}, {"b", 2, 0}, {"c", 3, 0}, {"d\r", 4, 0}, {"e", 5, 0}}},
      {"a Unix file's Ctrl-Z is a character", "a\nb\x1A c\n", 3, {{"a", 1, 0}, {"b\x1A", 2, 0}, {"c", 3, 0}}},
  };
  for (const ModeCase& c : cases) {
    CompilerFixture f;
    ASSERT_TRUE(f.Compile(c.text)) << c.name << ": error " << f.error;
    const CollatingTable& table = f.engine.Table();
    EXPECT_EQ(table.Mode, c.mode) << c.name;
    if (c.mode == 3) {
      EXPECT_EQ(ListElements(f.engine), c.elements) << c.name;
      // The checks below expect no NodeBlock, which a mode 3 table does have.
      continue;
    }
    std::string characters;
    for (const ListedElement& e : c.elements) characters += e.text;
    EXPECT_EQ(CharacterWeights(table, characters), c.elements) << c.name;
    // Counts the characters with a primary weight in the whole table, so that a stray weight
    // outside the listed elements shows. For "[ x ] { y } a" both counts are 1, as x and y have
    // primary 0.
    int weighted = 0;
    for (int code = 0; code < 256; ++code) weighted += table.PrimaryByChar[code] != 0;
    int expected = 0;
    for (const ListedElement& e : c.elements) expected += e.primary != 0;
    EXPECT_EQ(weighted, expected) << c.name << ": no other character weighs";
    // Modes 1 and 2 are served by the character tables alone, so no block may stay on the heap.
    EXPECT_EQ(table.NodeBlockLength, 0) << c.name;
    EXPECT_EQ(f.engine.NodeBlock(), nullptr) << c.name;
    EXPECT_EQ(f.fake.heap.FreeMemory(), HeapSize) << c.name << ": the reservation is returned";
  }
}

TEST(CompileSequence, LongElementsLeaveTheCharacterTablesAsTheyWere) {
  CompilerFixture f;
  ASSERT_TRUE(f.Compile(DosText({"a ch c", "d { D }"})));
  const CollatingTable& table = f.engine.Table();
  // Once ch is met the character tables get no more entries: c has 0 there and 3 in its list, and
  // D loses its secondary weight in the same way. In mode 3 the complete weights are in the lists.
  EXPECT_EQ(table.Mode, 3);
  EXPECT_EQ(table.PrimaryByChar[uint8_t('a')], 1);
  EXPECT_EQ(table.PrimaryByChar[uint8_t('c')], 0);
  EXPECT_EQ(table.PrimaryByChar[uint8_t('d')], 0);
  EXPECT_EQ(table.SecondaryByChar[uint8_t('D')], 0);
  EXPECT_EQ(ListElements(f.engine), (Elements{{"D", 4, 1}, {"a", 1, 0}, {"ch", 2, 0}, {"c", 3, 0},
                                              {"d", 4, 0}}));
}

// The one-character elements of codes `from` to `to`, written as codes, 32 a line.
std::string CodedCharacters(int from, int to) {
  std::string text;
  for (int code = from; code <= to; ++code) {
    text += '<';
    text += std::to_string(code);
    text += '>';
    // A full line of three-digit codes is 32 * 5 + 31 = 191 characters, well below the 255 at
    // which lines are cut. The last code ends its line even when the line is short.
    text += (code - from) % 32 == 31 || code == to ? "\r\n" : " ";
  }
  return text;
}

TEST(CompileSequence, WidthsGrowPast255Weights) {
  {
    // Codes 0 to 254 take the weights 1 to 255, which still fit one byte.
    CompilerFixture f;
    ASSERT_TRUE(f.Compile(CodedCharacters(0, 254)));
    EXPECT_EQ(f.engine.Table().Mode, 1);
    EXPECT_EQ(f.engine.Table().PrimaryByChar[254], 255);
  }
  {
    // One more character brings weight 256, which needs two bytes. That alone leads to mode 3,
    // though no element here is longer than one character.
    CompilerFixture f;
    ASSERT_TRUE(f.Compile(CodedCharacters(0, 255)));
    const CollatingTable& table = f.engine.Table();
    EXPECT_EQ(table.PrimaryWidth, 2);
    EXPECT_EQ(table.SecondaryWidth, 1);
    EXPECT_EQ(table.Mode, 3);
    EXPECT_EQ(ListElements(f.engine).back(), (ListedElement{"\xFF", 256, 0}));
  }
  // The same limit for secondary weights: the braces number their elements 1 to `listed` under
  // primary 1. The head is "aa" because a single "a" would be a duplicate of code 97 in the list.
  // The last list that holds anything is that of code listed - 1, which is why back() finds the
  // highest weight.
  for (int listed : {255, 256}) {
    CompilerFixture f;
    ASSERT_TRUE(f.Compile("aa {\r\n" + CodedCharacters(0, listed - 1) + "}\r\n"));
    const CollatingTable& table = f.engine.Table();
    EXPECT_EQ(table.PrimaryWidth, 1);
    EXPECT_EQ(table.SecondaryWidth, listed == 256 ? 2 : 1);
    EXPECT_EQ(ListElements(f.engine).back(), (ListedElement{std::string(1, char(listed - 1)), 1,
                                                            uint16_t(listed)}));
  }
}

TEST(CompileSequence, LinesAreCutAt255Characters) {
  CompilerFixture f;
  // An element at column 255 ends there; the "]" beyond it is never read.
  ASSERT_TRUE(f.Compile(DosText({std::string(254, ' ') + "bc ]", std::string(300, 'x')})));
  // Had the "]" been read, the compilation would have failed. The 300 x's are one element of 255,
  // not a second one made of the remaining 45.
  EXPECT_EQ(ListElements(f.engine), (Elements{{"b", 1, 0}, {std::string(255, 'x'), 2, 0}}));

  // The rest of a cut line is dropped and does not count as a line of its own: its "]" raises no
  // error, and the next line is still number 2.
  CompilerFixture g;
  EXPECT_FALSE(g.Compile(DosText({std::string(300, 'y') + " ]", "[ a [ b"})));
  EXPECT_EQ(g.error, SequenceError::BracketAfterBracket);
  EXPECT_EQ(g.lineNumber, 2);
}

TEST(CompileSequence, LineNumbersBeyond32767AreShownAs32767) {
  std::string text;
  // The faulty line is number 40,001, which would come out as -25,535 if it were simply narrowed
  // to 16 bits.
  for (int i = 0; i < 40000; ++i) text += "\r\n";
  CompilerFixture f;
  EXPECT_FALSE(f.Compile(text + "a ]\r\n"));
  EXPECT_EQ(f.error, SequenceError::CloseBracketAlone);
  EXPECT_EQ(f.lineNumber, 32767);
  EXPECT_EQ(f.lineText, "a ]");
}

TEST(CompileSequence, ASecondTableIsRefused) {
  CompilerFixture f;
  ASSERT_TRUE(f.Compile(FoldedLetters));
  const std::string before = test::NodeBlockBytes(f.engine);
  const size_t freeBefore = f.fake.heap.FreeMemory();
  // Reset so that a number left by the first compilation cannot hide whether the refused call
  // writes one.
  f.lineNumber = -1;
  EXPECT_FALSE(f.CompileFile(f.SpecificationFile(DosText({"x y z"}), "other.txt")));
  EXPECT_EQ(f.error, SequenceError::AlreadyLoaded);
  EXPECT_EQ(f.lineNumber, -1);
  EXPECT_EQ(f.lineText, "(unset)");
  // The refusal must leave the loaded table, its block and the heap exactly as they were.
  EXPECT_EQ(test::NodeBlockBytes(f.engine), before);
  EXPECT_EQ(f.engine.Table().Mode, 3);
  EXPECT_EQ(f.fake.heap.FreeMemory(), freeBefore);
}

TEST(CompileSequence, FileFaults) {
  {
    CompilerFixture f;
    EXPECT_FALSE(f.CompileFile(f.directory / "missing.txt"));
    EXPECT_EQ(f.error, SequenceError::CannotOpen);
    // No line was read, so the caller's line number and text keep their earlier values.
    EXPECT_EQ(f.lineNumber, -1);
    EXPECT_EQ(f.lineText, "(unset)");
  }
  {
    CompilerFixture f;
    const std::string name = f.SpecificationFile(DosText({"a", "b", "c"}));
    // Six bytes are the lines "a" and "b" with their CR LF. The fault comes while the third line
    // is being read, and the report names the last line that was read whole.
    f.fake.fileSystem.FailReadAfter(name, 6, EIO);
    EXPECT_FALSE(f.CompileFile(name));
    EXPECT_EQ(f.error, SequenceError::ReadFailed);
    EXPECT_EQ(f.lineNumber, 2);
    EXPECT_EQ(f.lineText, "b");
    EXPECT_EQ(f.fake.heap.FreeMemory(), HeapSize);
  }
  {
    CompilerFixture f;
    const std::string name = f.SpecificationFile(DosText({"a", "b c"}));
    // Every line compiles, yet a failed close makes the whole compilation fail: no table stays
    // loaded and the heap gets its memory back.
    f.fake.fileSystem.FailClose(name, EIO);
    EXPECT_FALSE(f.CompileFile(name));
    EXPECT_EQ(f.error, SequenceError::CloseFailed);
    EXPECT_EQ(f.lineNumber, 2);
    EXPECT_EQ(f.lineText, "b c");
    EXPECT_FALSE(f.engine.Loaded());
    EXPECT_EQ(f.fake.heap.FreeMemory(), HeapSize);
  }
  {
    // A syntax error is the one reported when closing fails as well.
    CompilerFixture f;
    const std::string name = f.SpecificationFile(DosText({"a ]"}));
    f.fake.fileSystem.FailClose(name, EIO);
    EXPECT_FALSE(f.CompileFile(name));
    EXPECT_EQ(f.error, SequenceError::CloseBracketAlone);
  }
}

TEST(CompileSequence, AHeapWithoutTheReservationIsReportedAndNothingShown) {
  {
    // The full reservation is asked for before any line is read, so one byte too few is refused
    // although this table needs little more than 1,115 bytes.
    CompilerFixture f(NodeReservationSize - 1);
    EXPECT_FALSE(f.Compile(FoldedLetters));
    EXPECT_EQ(f.error, SequenceError::HeapOverflow);
    EXPECT_EQ(f.lineNumber, -1);
    EXPECT_EQ(f.lineText, "(unset)");
    EXPECT_FALSE(f.engine.Loaded());
    EXPECT_EQ(f.fake.heap.FreeMemory(), NodeReservationSize - 1);
    // The engine reports through its result alone; showing a message is left to the caller.
    EXPECT_EQ(f.fake.ConsoleText(), "");
  }
  {
    CompilerFixture f(NodeReservationSize);
    EXPECT_TRUE(f.Compile(FoldedLetters));
  }
}

// Distinct elements of 255 characters, one a line, then one of `last` characters.
std::string FillingSpecification(int longElements, size_t last) {
  std::string text;
  for (int i = 0; i < longElements; ++i) {
    // Four digits and 251 x's make 255 characters, the longest element a line can hold. The number
    // keeps the elements distinct and has four digits as long as i stays below 9,000.
    std::string element = std::to_string(1000 + i) + std::string(251, 'x');
    text += element + "\r\n";
  }
  return text + std::string(last, 'y') + "\r\n";
}

TEST(CompileSequence, ElementsBeyondTheTableCapacityAreRefused) {
  // 244 elements of 264 bytes and one of 49 fill the 65,489 bytes after the ListHeads.
  static_assert(ListHeadsSize + 244 * 264 + 49 == NodeContentCapacity);
  {
    // An element takes 9 bytes besides its text, so 255 characters make 264 bytes and 40 make 49:
    // an exact fit.
    CompilerFixture f;
    ASSERT_TRUE(f.Compile(FillingSpecification(244, 40))) << f.error;
    // The content is exactly NodeContentCapacity here, so the remainder is the lead before the
    // NodeBlock.
    const size_t lead = f.engine.Table().NodeBlockLength - NodeContentCapacity;
    EXPECT_EQ(f.fake.heap.FreeMemory(), HeapSize - lead - f.engine.Table().NodeBlockLength);
    // Even the fullest table, with its lead counted twice, must stay within what was reserved.
    EXPECT_LE(lead + f.engine.Table().NodeBlockLength, NodeReservationSize);
  }
  {
    CompilerFixture f;
    EXPECT_FALSE(f.Compile(FillingSpecification(244, 41)));
    EXPECT_EQ(f.error, SequenceError::TooLarge);
    EXPECT_EQ(f.lineNumber, 245);
    EXPECT_EQ(f.lineText, std::string(41, 'y'));
    EXPECT_FALSE(f.engine.Loaded());
    EXPECT_EQ(f.fake.heap.FreeMemory(), HeapSize);
  }
}

}  // namespace
}  // namespace qdx
