// Words of a line and the upper case of names: the small text rules that the control
// file, the sequence compiler and the file name checks share.
#pragma once

#include <string>
#include <string_view>

namespace qdx {

// The byte a-z turned into A-Z; every other byte as it is.
constexpr char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Turns the bytes a-z into A-Z in place; every other byte is left as it is.
void UpperCase(std::string& text);
std::string UpperCased(std::string_view text);

// Takes the next space-separated word off the front of `text`, with the spaces after
// it; false (and `word` unchanged) when `text` is empty.
bool NextWord(std::string& text, std::string& word);

}  // namespace qdx
