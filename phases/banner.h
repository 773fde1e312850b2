// The programs' banners: a double-line box drawn in code page 437, the character set
// the banners were designed in, and shown on the console in UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace qdx {

// The version of the three programs, as their banners and --version show it.
inline constexpr std::string_view QuordexVersion = "3.00";

// `cp437` with its box-drawing characters turned into UTF-8; every other byte as it is.
std::string BoxCharactersToUtf8(std::string_view cp437);

// Clears the screen on a terminal, then draws a double-line box of `innerWidth`
// characters inside, with `title` centred on its middle line (the odd space of the
// remainder on the right).
void ShowBanner(Console& console, std::string_view title, size_t innerWidth);

}  // namespace qdx
