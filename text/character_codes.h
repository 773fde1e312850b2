// Character codes written as "<n>" (n decimal, 0 to 255) in the control file's
// delimiters and in collating sequence elements.
#pragma once

#include <string>

namespace qdx {

enum class CharacterCodeResult {
  Ok,
  MissingClose,  // "<" without a ">" within four characters
  NonDigit,      // a non-digit between "<" and ">"
  TooLarge,      // a code above 255
};

// Replaces each "<n>" in `text` by the byte n, left to right; a byte produced this way
// never starts a code. On failure `text` is left decoded up to the faulty code.
CharacterCodeResult DecodeCharacterCodes(std::string& text);

}  // namespace qdx
