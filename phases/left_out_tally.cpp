/*
 * Counts characters left out of the keys and words the reports on them. Tallies gathered over
 * separate stretches of lines are joined with Add, in the order of the input, which keeps each
 * first line right without comparing line numbers.
 */
#include "phases/left_out_tally.h"


namespace qdx {

void LeftOutTally::Note(std::string_view character, int64_t line) {
  auto found = characters_.find(character);
  // A new entry starts at 0 because the increment below counts this occurrence too. Its line is
  // never changed afterwards, which is why lines must come in ascending order.
  if (found == characters_.end()) found = characters_.emplace(std::string(character), Character{0, line}).first;
  ++found->second.Count;
  ++total_;
}

void LeftOutTally::Add(const LeftOutTally& later, int64_t linesBefore) {
  for (const auto& [text, character] : later.characters_) {
    auto found = characters_.find(text);
    if (found == characters_.end()) {
      characters_.emplace(text, Character{character.Count, linesBefore + character.FirstLine});
    } else {
      found->second.Count += character.Count;
    }
  }
  total_ += later.total_;
}

namespace {

// "<195><169>": the character's bytes as a sequence writes their codes.
std::string Codes(std::string_view character) {
  std::string codes;
  for (char c : character) {
    codes += '<';
    // Through uint8_t, because a signed char would print byte 195 as -61.
    codes += std::to_string(static_cast<uint8_t>(c));
    codes += '>';
  }
  return codes;
}

std::string PaddedRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string PaddedLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

std::string LeftOutListText(const LeftOutTally& tally) {
  if (tally.Total() == 0) return {};
  std::string out =
      "\n"
      "      Letters and digits in the keys that no element of the sequence matches,\n"
      "      left out of the keys:\n"
      "        character   codes                    count   first line\n";
  for (const auto& [text, character] : tally.Characters()) {
    // Each is one character, shown in one column.
    out += "        " + text + std::string(11, ' ');
    // Twenty columns hold the codes of a four-byte character, five for each byte.
    out += PaddedRight(Codes(text), 20);
    out += PaddedLeft(std::to_string(character.Count), 9);
    out += PaddedLeft(std::to_string(character.FirstLine), 13);
    out += '\n';
  }
  return out;
}

std::string LeftOutNotice(int64_t total) {
  const std::string count = std::to_string(total);
  const std::string what = total == 1 ? " letter or digit in the keys matches" : " letters or digits in the keys match";
  return "quordex: " + count + what + " no element of the sequence and " +
         (total == 1 ? "was" : "were") + " left out; precalc lists them";
}

}  // namespace qdx
