// Texts that tests of several programs build: repeated pieces and the banners as a log
// (no terminal) shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qdx::test {

// `count` copies of `piece`, back to back.
std::string Repeat(std::string_view piece, size_t count);

// A banner in UTF-8, each line ended by "\n": a double-line box around `title` with
// `left` and `right` spaces beside it on the middle line. The spaces are given, not
// worked out, so that a test states where the title stands.
std::string BannerText(size_t left, std::string_view title, size_t right);

}  // namespace qdx::test
