/*
 * Plain concatenation; the border repeats its character once for each byte of the title, so the
 * box lines up for a title of one-byte characters.
 */
#include "tests/support/texts.h"

namespace qdx::test {

std::string Repeat(std::string_view piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

std::string BannerText(size_t left, std::string_view title, size_t right) {
  const std::string horizontal = Repeat("\u2550", left + title.size() + right);
  return "\u2554" + horizontal + "\u2557\n" + "\u2551" + std::string(left, ' ') + std::string(title) +
         std::string(right, ' ') + "\u2551\n" + "\u255A" + horizontal + "\u255D\n";
}

}  // namespace qdx::test
