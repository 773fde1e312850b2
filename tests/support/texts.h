// Texts that tests of several programs build: repeated pieces and the banners as a log
// (no terminal) shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::test {

// `count` copies of `piece`, back to back.
std::string Repeat(std::string_view piece, size_t count);

// A banner in UTF-8, each line ended by "\n": a double-line box around `title` with
// `left` and `right` spaces beside it on the middle line. The spaces are given, not
// worked out, so that a test states where the title stands.
std::string BannerText(size_t left, std::string_view title, size_t right);

// The specification most tests compile: letters folded at the first level and told apart
// at the second, the hyphen and the apostrophe ignored, and the digraph ch after c; a
// mode 3 table with secondary weights. One line an entry, without line ends.
inline const std::vector<std::string> FoldedLetterLines = {
    "* letters, folded at the first level",
    "<nil> [ - ' ]",
    "a { A } b { B } c { C }",
    "ch",
};

}  // namespace qdx::test
