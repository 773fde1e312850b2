/*
 * Works in place: the decoded byte overwrites the "<" and the rest of the code is erased.
 */
#include "text/character_codes.h"

#include <algorithm>

namespace qdx {

CharacterCodeResult DecodeCharacterCodes(std::string& text) {
  size_t search = 0;
  while (true) {
    size_t p = text.find('<', search);
    if (p == std::string::npos) return CharacterCodeResult::Ok;
    // For <0065>, p is 0 and limit 4, so q passes 4 without a ">". The subtraction cannot wrap, as
    // a found "<" means the text is not empty.
    size_t limit = std::min(p + 4, text.size() - 1);
    size_t q = p + 1;
    int value = 0;
    for (; q <= limit && text[q] != '>'; ++q) {
      if (text[q] < '0' || text[q] > '9') return CharacterCodeResult::NonDigit;
      value = value * 10 + (text[q] - '0');
    }
    if (q > limit) return CharacterCodeResult::MissingClose;
    if (value > 255) return CharacterCodeResult::TooLarge;
    text[p] = static_cast<char>(value);
    text.erase(p + 1, q - p);
    search = p + 1;
  }
}

}  // namespace qdx
