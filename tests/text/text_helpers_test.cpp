/*
 * Pins down two helpers that change their argument in place, decoding character codes and taking
 * words off the front of a text. Both tests check the changed text beside the returned result, on
 * failure as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/character_codes.h"
#include "text/words.h"

namespace qdx {
namespace {

TEST(DecodeCharacterCodes, ReplacesCodesLeftToRight) {
  using R = CharacterCodeResult;
  // Expected strings with a zero byte are built with an explicit length, since a plain literal
  // would be cut there.
  struct Case {
    std::string text;
    CharacterCodeResult result;
    std::string decoded;
  } cases[] = {
      {"<32>", R::Ok, " "},
      {"a<66>c", R::Ok, "aBc"},
      {"<>", R::Ok, std::string(1, '\0')},
      {"<60>62>", R::Ok, "<62>"},  // a produced "<" starts no code
      {"x<60><61>", R::Ok, "x<="},
      {"<255><0>", R::Ok, std::string("\xff\0", 2)},
      {"plain", R::Ok, "plain"},
      {"<256>", R::TooLarge, "<256>"},
      {"a<999>", R::TooLarge, "a<999>"},
      {"<0065>", R::MissingClose, "<0065>"},
      {"<12", R::MissingClose, "<12"},
      {"<", R::MissingClose, "<"},
      {"<65>b<7", R::MissingClose, "Ab<7"},  // an error leaves the text partly decoded
      {"<a>", R::NonDigit, "<a>"},
      {"<1a>", R::NonDigit, "<1a>"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(DecodeCharacterCodes(text), c.result) << c.text;
    EXPECT_EQ(text, c.decoded) << c.text;
  }
}

TEST(NextWord, TakesOneWordAndTheSpacesAfterIt) {
  std::string text = "KEY  5   10 ";
  std::string word = "unchanged";
  EXPECT_TRUE(NextWord(text, word));
  EXPECT_EQ(word, "KEY");
  EXPECT_EQ(text, "5   10 ");
  EXPECT_TRUE(NextWord(text, word));
  // The second word, 5, is passed over unchecked; the third takes its trailing space along, which
  // leaves the text empty.
  EXPECT_TRUE(NextWord(text, word));
  EXPECT_EQ(word, "10");
  EXPECT_EQ(text, "");
  word = "kept";
  EXPECT_FALSE(NextWord(text, word));
  EXPECT_EQ(word, "kept");
}

}  // namespace
}  // namespace qdx
