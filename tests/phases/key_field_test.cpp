#include "phases/key_field.h"

#include <gtest/gtest.h>

#include "tests/engine/compiler_fixture.h"
#include "tests/support/texts.h"

namespace qdx {
namespace {

KeyFieldSpec Columns(int16_t start, int16_t length) {
  KeyFieldSpec spec;
  spec.StartColumn = start;
  spec.FieldLength = length;
  return spec;
}

// An empty view means no delimiter on that side. The flags are derived here so that they agree
// with the strings.
KeyFieldSpec Delimited(int16_t start, int16_t length, std::string_view left, std::string_view right) {
  KeyFieldSpec spec = Columns(start, length);
  spec.LeftDelimiter = left;
  spec.RightDelimiter = right;
  spec.LeftDelimiterSet = !left.empty();
  spec.RightDelimiterSet = !right.empty();
  spec.DelimitersInEffect = spec.LeftDelimiterSet || spec.RightDelimiterSet;
  return spec;
}

// Columns are cut first and delimiters are searched only inside the result. With start 1, length 6
// and "=", "a=b=cdef" is cut to "a=b=cd", and the text after the first "=" is "b=cd". A delimiter
// that is set but not found empties the field. A start of -3 in ten characters is column 8, so
// length 2 gives "hi"; in "ab" it lies before the record and gives nothing.
TEST(ExtractKeyField, CutsByColumnsAndDelimiters) {
  const std::string record255(255, 'r');
  struct Case {
    KeyFieldSpec spec;
    std::string record;
    std::string field;
  } cases[] = {
      {Columns(5, 10), "abcdefgh", "efgh"},
      {Columns(5, 10), "abcd", ""},
      {Columns(5, 10), "abcde", "e"},
      {Columns(5, 2), "abcdefgh", "ef"},
      {Columns(-3, 2), "abcdefghij", "hi"},
      {Columns(-3, 2), "abc", "ab"},
      {Columns(-3, 2), "ab", ""},
      {Columns(-1, 1), "abc", "c"},
      {Columns(1, 255), record255, record255},
      {Columns(1, 5), "", ""},
      {Columns(1, 5), "a b  ", "a b  "},  // spaces belong to the field
      {Delimited(1, 255, "=", ";"), "name=value;more", "value"},
      {Delimited(1, 255, "=", ";"), "name value;more", ""},
      {Delimited(1, 255, "=", ";"), "name=value more", ""},
      {Delimited(1, 255, "=", ";"), "a;b=c;d", "c"},  // the right one only after the left
      {Delimited(1, 255, "=", ""), "a=b=c", "b=c"},
      {Delimited(1, 6, "=", ""), "a=b=cdef", "b=cd"},  // to the end of the column field
      {Delimited(1, 255, "", ";"), "ab;cd;", "ab"},
      {Delimited(1, 255, "", ";"), ";ab", ""},
      {Delimited(1, 255, "<>", "</>"), "x<>key</>y", "key"},
      {Delimited(1, 255, "A", ""), "xaAy", "y"},  // matched case-sensitively
      // A delimiter partly outside the column field is not found.
      {Delimited(1, 4, "==", ""), "abc==d", ""},
      {Delimited(3, 3, "", ";;"), "abcd;;", ""},
      {Delimited(2, 4, "", ";;"), "abc;;", "bc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractKeyField(c.record, c.spec), c.field)
        << c.record << " start " << c.spec.StartColumn << " length " << c.spec.FieldLength;
  }
}

KeyFieldSpec Utf8(KeyFieldSpec spec) {
  spec.Utf8Columns = true;
  return spec;
}

// Under Utf8Columns the columns count characters: Ä and é take two bytes, € and 中
// three, 𝄞 and 😀 four; a byte that begins no well-formed sequence is a character of
// its own. The same records without it keep byte columns.
TEST(ExtractKeyField, Utf8ColumnsCountCharacters) {
  // 254 two-byte characters, then the 255th character, then more that the record text
  // leaves out.
  const std::string long255 = test::Repeat("é", 254) + "€" + test::Repeat("Ä", 40);
  const std::string fourBytes255 = test::Repeat("😀", 255);
  struct Case {
    KeyFieldSpec spec;
    std::string record;
    std::string field;
  } cases[] = {
      {Utf8(Columns(1, 1)), "Äpfel", "Ä"},
      {Utf8(Columns(2, 3)), "Äpfel", "pfe"},
      {Utf8(Columns(1, 2)), "€𝄞x", "€𝄞"},  // cut right after a four-byte character
      {Utf8(Columns(2, 1)), "€𝄞x", "𝄞"},
      {Utf8(Columns(3, 1)), "中€", ""},
      {Utf8(Columns(2, 10)), "Öl", "l"},
      {Utf8(Columns(-1, 1)), "ab€", "€"},
      {Utf8(Columns(-2, 2)), "x😀中", "😀中"},
      {Utf8(Columns(-3, 2)), "é中😀", "é中"},
      {Utf8(Columns(-3, 1)), "Öl", ""},
      // Bytes of no well-formed sequence, one character each.
      {Utf8(Columns(2, 2)), "\x84" "abc", "ab"},  // a stray continuation byte
      {Utf8(Columns(3, 1)), "ab\xE2\x82", "\xE2"},  // a sequence cut by the record's end
      {Utf8(Columns(-1, 1)), "ab\xE2\x82", "\x82"},
      {Utf8(Columns(1, 1)), "\xE2\x82" "A", "\xE2"},  // broken by a byte that continues nothing
      {Utf8(Columns(2, 2)), "\xC0\x80z", "\x80z"},  // overlong
      {Utf8(Columns(2, 1)), "\xE0\x80\x80", "\x80"},  // overlong
      {Utf8(Columns(-1, 1)), "\xED\xA0\x80", "\x80"},  // a surrogate
      {Utf8(Columns(-1, 1)), "a\xED\x9F\xBF", "\xED\x9F\xBF"},  // the last one before them
      {Utf8(Columns(2, 1)), "\xF5\x80\x80\x80", "\x80"},
      {Utf8(Columns(2, 1)), "\xF4\x90\x80\x80", "\x90"},  // past the last code point
      {Utf8(Columns(-1, 1)), "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {Utf8(Columns(1, 1)), "\xF0\x8F\xBF\xBF", "\xF0"},  // overlong
      // The record text is the first 255 characters, however many bytes they take.
      {Utf8(Columns(-1, 1)), long255, "€"},
      {Utf8(Columns(255, 1)), long255, "€"},
      {Utf8(Columns(1, 255)), long255, long255.substr(0, 511)},
      {Utf8(Columns(-255, 2)), long255, "éé"},
      {Utf8(Columns(1, 255)), fourBytes255, fourBytes255},
      {Utf8(Columns(-1, 1)), fourBytes255 + "x", "😀"},
      // Delimiters are matched bytewise inside the field the columns cut out.
      {Utf8(Delimited(1, 255, "=", ";")), "Äb=Öl;x", "Öl"},
      {Utf8(Delimited(1, 4, "=", "")), "Äb=Öl;x", "Ö"},
      {Utf8(Delimited(1, 255, "Ä", "")), "xÄyÄz", "yÄz"},
      {Utf8(Delimited(1, 2, "Äy", "")), "xÄy", ""},  // partly outside the field
      {Utf8(Delimited(-3, 3, "", "b")), "a€€b", "€€"},
      // Without Utf8Columns, the same records by bytes.
      {Columns(1, 1), "Äpfel", "\xC3"},
      {Columns(2, 3), "Äpfel", "\x84pf"},
      {Columns(-1, 1), "ab€", "\xAC"},
      {Columns(1, 2), "€𝄞x", "\xE2\x82"},
      {Delimited(1, 5, "=", ""), "Äb=Öl;x", "\xC3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractKeyField(c.record, c.spec), c.field)
        << ::testing::PrintToString(c.record) << " start " << c.spec.StartColumn << " length "
        << c.spec.FieldLength << (c.spec.Utf8Columns ? " in characters" : " in bytes");
  }
}

TEST(KeyPreparer, AsksTheReadersForTheBytesOf255Characters) {
  FakePlatform fake;
  CollatingEngine engine(fake.Get());
  ControlSettings settings;
  KeyPreparer preparer(fake.console, settings, engine);
  EXPECT_EQ(preparer.RecordBytes(), 255u);
  settings.KeyField.Utf8Columns = true;
  EXPECT_EQ(preparer.RecordBytes(), 1020u);
}

TEST(ExtractKeyField, SpecsTheReaderWouldRefuseGiveEmptyFields) {
  // Column 0 counts from neither end, and a length of zero or less selects nothing.
  EXPECT_EQ(ExtractKeyField("abc", Columns(0, 5)), "");
  EXPECT_EQ(ExtractKeyField("abc", Columns(1, 0)), "");
  EXPECT_EQ(ExtractKeyField("abc", Columns(1, -4)), "");
}

TEST(PrepareRecordKey, EndsTheProgramWhenNoSequenceIsLoaded) {
  FakePlatform fake;
  CollatingEngine engine(fake.Get());
  ControlSettings settings;
  settings.KeyField = Columns(1, 10);
  KeyPreparer preparer(fake.console, settings, engine);
  InternalKey key;
  // Leaves the console line open behind a counter, as in the middle of a pass. The expected text
  // therefore has a line end before the message.
  fake.console.Write("Record ");
  fake.console.StartCounter();
  fake.console.SetCounter(1);
  EXPECT_EQ(fake.Run([&] { preparer.PrepareRecordKey("abc", key); }), 1);
  EXPECT_EQ(fake.ConsoleText(), "Record 1\nAn arbitrary collating sequence has not been loaded.\n");
}

// Prepares `record` under a mode 1 table of a, b and c (x and the hyphen weigh nothing),
// with the key field in columns 1 to 200 and the key first filled with "old".
struct Prepared {
  KeyOutcome outcome;
  std::string key;
};
Prepared Prepare(std::string_view record, bool keepKeyless, bool reverse,
                 const std::string& specification = "<nil> [ - ] a b c\r\n") {
  test::CompilerFixture compiler;
  EXPECT_TRUE(compiler.Compile(specification));
  ControlSettings settings;
  settings.KeyField = Columns(1, 200);
  settings.KeepKeylessRecords = keepKeyless;
  settings.ReverseKeys = reverse;
  KeyPreparer preparer(compiler.fake.console, settings, compiler.engine);
  InternalKey key;
  // The old contents show whether a call touched the key: an empty record that is discarded leaves
  // "old" in place, while one whose characters weigh nothing ends with an empty key.
  key.Assign("old");
  KeyOutcome outcome = preparer.PrepareRecordKey(record, key);
  // The key is local, so its bytes are copied into a string before it goes away.
  return {outcome, std::string(key.View())};
}

TEST(PrepareRecordKey, ClassifiesAndReversesKeys) {
  using enum KeyOutcome;
  // Here b shares primary weight 1 with a and differs by secondary 1, while c has primary 2 and
  // secondary 0. The 128 characters are cut to b and 126 c, giving 01, 126 times 02, the separator
  // 00, 01, 126 times 00: 255 bytes, which the row expects backwards. It is joined from counted
  // strings because a plain literal would end at its first zero byte.
  const std::string twoLevels = "a { b } c\r\n";  // mode 2: 127 characters at most
  struct Case {
    std::string record;
    bool keepKeyless, reverse;
    KeyOutcome outcome;
    std::string key;
    std::string specification = "<nil> [ - ] a b c\r\n";
  } cases[] = {
      {"cab", false, false, KeyBuilt, "\x03\x01\x02"},
      {"abc", false, true, KeyBuilt, "\x03\x02\x01"},
      {"a", false, true, KeyBuilt, "\x01"},
      {"x-x", false, false, KeyEmptyDiscarded, ""},  // nothing weighs: the builder empties it
      {"x-x", true, false, KeyEmptyKept, ""},
      {"x-x", true, true, KeyEmptyKept, ""},
      {"", false, false, KeyEmptyDiscarded, "old"},
      {"", true, false, KeyEmptyKept, ""},
      // A cut key is reversed as cut: 127 primary bytes, the separator, 127 secondaries.
      {"b" + std::string(127, 'c'), false, true, KeyTruncated,
       std::string(126, '\0') + '\x01' + '\0' + std::string(126, '\x02') + '\x01', twoLevels},
  };
  for (const Case& c : cases) {
    Prepared prepared = Prepare(c.record, c.keepKeyless, c.reverse, c.specification);
    EXPECT_EQ(prepared.outcome, c.outcome) << c.record;
    EXPECT_EQ(prepared.key, c.key) << c.record;
  }
}

}  // namespace
}  // namespace qdx
