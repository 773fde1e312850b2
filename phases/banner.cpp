/*
 * Draws a framed title on the console. The frame is built with one byte for each column and turned
 * into UTF-8 only as it is written, so byte counts serve as widths.
 */
#include "phases/banner.h"

namespace qdx {

namespace {

// Code page 437 box characters and their UTF-8 forms.
std::string_view BoxCharacter(unsigned char c) {
  switch (c) {
    case 0xC9: return "\u2554";
    case 0xCD: return "\u2550";
    case 0xBB: return "\u2557";
    case 0xBA: return "\u2551";
    case 0xC8: return "\u255A";
    case 0xBC: return "\u255D";
    default: return {};
  }
}

}  // namespace

std::string BoxCharactersToUtf8(std::string_view cp437) {
  std::string text;
  for (char c : cp437) {
    std::string_view box = BoxCharacter(static_cast<unsigned char>(c));
    // An empty view means the byte has no box form, so it passes through unchanged.
    if (box.empty()) {
      text.push_back(c);
    } else {
      text.append(box);
    }
  }
  return text;
}

void ShowBanner(Console& console, std::string_view title, size_t innerWidth) {
  console.ClearScreen();
  // The title must fit in innerWidth, as the subtraction is unsigned. With a width of 20 and a
  // title of 7, left is 6 and 7 spaces follow.
  const size_t left = (innerWidth - title.size()) / 2;
  std::string top(1, '\xC9'), middle(1, '\xBA'), bottom(1, '\xC8');
  top.append(innerWidth, '\xCD').push_back('\xBB');
  middle.append(left, ' ').append(title).append(innerWidth - left - title.size(), ' ').push_back('\xBA');
  bottom.append(innerWidth, '\xCD').push_back('\xBC');
  for (const std::string& line : {top, middle, bottom}) console.WriteLine(BoxCharactersToUtf8(line));
}

}  // namespace qdx
