/*
 * Upper-cases strings byte by byte and splits them by consuming the caller's text from the front.
 */
#include "text/words.h"

namespace qdx {

void UpperCase(std::string& text) {
  for (char& c : text) c = UpperChar(c);
}

std::string UpperCased(std::string_view text) {
  std::string result(text);
  UpperCase(result);
  return result;
}

bool NextWord(std::string& text, std::string& word) {
  if (text.empty()) return false;
  // A leading space gives an empty word and still returns true: "  A B" yields "", then "A".
  size_t end = text.find(' ');
  if (end == std::string::npos) end = text.size();
  word.assign(text, 0, end);
  size_t rest = text.find_first_not_of(' ', end);
  if (rest == std::string::npos) {
    text.clear();
  } else {
    text.erase(0, rest);
  }
  return true;
}

}  // namespace qdx
