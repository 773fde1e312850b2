// The internal key builder. It runs once per record, so it uses table lookups and
// fixed buffers only, and walks at most one list per element in mode 3.
#include <cstring>

#include "engine/coding.h"
#include "engine/collating_engine.h"

namespace qdx {

namespace {

constexpr size_t Mode1Limit = 255;  // contributing characters in mode 1
constexpr size_t Mode2Limit = 127;  // in mode 2: 2 x 127 + 1 bytes
// A mode 3 part: up to 255 elements of 2 bytes, and room for the separator.
constexpr size_t PartCapacity = 2 * MaxKeyLength + 3;

// The node a stored Link refers to, or -1 for none. The loader and the compiler keep
// every real Link inside the NodeBlock.
inline int32_t LinkTarget(const uint8_t* link) {
  if ((link[0] | link[1] | link[2] | link[3]) == 0) return -1;
  return DecodeFixed16LE(link);
}

// Mode 3: the first element of the list of text[position] that matches the text there.
// The lists are in descending order, so the first match is the longest.
inline const uint8_t* LongestMatch(const uint8_t* nodeBlock, const uint8_t* text, size_t rest) {
  int32_t node = LinkTarget(nodeBlock + 4 * size_t{text[0]});
  while (node >= 0) {
    const uint8_t* element = nodeBlock + node;
    size_t length = element[8];
    // Every element of the list begins with text[0]: compare from the second byte.
    // (length - 1 < rest is length <= rest for the lengths 1..255 that elements have.)
    if (length - 1 < rest && std::memcmp(element + 10, text + 1, length - 1) == 0) return element;
    node = LinkTarget(element);
  }
  return nullptr;
}

// Appends `weight` as `width` bytes (the low byte alone unless the width is 2).
inline void PutWeight(uint8_t* part, size_t& length, uint16_t width, uint16_t weight) {
  if (width == 2) part[length++] = static_cast<uint8_t>(weight >> 8);
  part[length++] = static_cast<uint8_t>(weight);
}

// Modes 1 and 2: one lookup per character. Mode 1 keeps 255 contributing characters;
// mode 2 keeps 127, each with its secondary byte after the separator.
template <bool WithSecondary>
int16_t BuildByCharacter(const CollatingTable& table, const uint8_t* text, size_t textLength,
                         InternalKey& key) {
  constexpr size_t limit = WithSecondary ? Mode2Limit : Mode1Limit;
  uint8_t secondary[Mode2Limit];
  int16_t result = KeyBuildOk;
  size_t k = 0;
  for (size_t i = 0; i < textLength; ++i) {
    uint8_t weight = table.PrimaryByChar[text[i]];
    if (weight == 0) continue;
    if (k == limit) {
      result = KeyBuildTruncated;
      continue;
    }
    if constexpr (WithSecondary) secondary[k] = table.SecondaryByChar[text[i]];
    key.bytes[k++] = weight;
  }
  if (k == 0) {
    key.length = 0;
    return KeyBuildNothingWeighs;
  }
  if constexpr (WithSecondary) {
    key.bytes[k] = KeySeparator;
    std::memcpy(key.bytes + k + 1, secondary, k);
    k = 2 * k + 1;
  }
  key.length = static_cast<uint8_t>(k);
  return result;
}

// Mode 3: the weights of the longest elements, each in its width.
int16_t BuildByElement(const CollatingTable& table, const uint8_t* nodeBlock, const uint8_t* text,
                       size_t textLength, InternalKey& key) {
  uint8_t primary[PartCapacity];
  uint8_t secondary[PartCapacity];
  size_t primaryLength = 0;
  size_t secondaryLength = 0;
  const uint16_t primaryWidth = table.PrimaryWidth;
  const uint16_t secondaryWidth = table.SecondaryWidth;
  const bool hasSecondary = table.HasSecondary;
  int16_t result = KeyBuildOk;
  for (size_t p = 0; p < textLength;) {
    const uint8_t* element =
        nodeBlock == nullptr ? nullptr : LongestMatch(nodeBlock, text + p, textLength - p);
    if (element == nullptr) {
      ++p;
      continue;
    }
    p += element[8];
    uint16_t primaryWeight = DecodeFixed16BE(element + 4);
    if (primaryWeight == 0) continue;
    // Only a text longer than 255 characters can fill a part; its key is cut anyway.
    if (primaryLength + 3 > PartCapacity || secondaryLength + 2 > PartCapacity) {
      result = KeyBuildTruncated;
      break;
    }
    PutWeight(primary, primaryLength, primaryWidth, primaryWeight);
    if (hasSecondary) {
      PutWeight(secondary, secondaryLength, secondaryWidth, DecodeFixed16BE(element + 6));
    }
  }
  if (primaryLength == 0) {
    key.length = 0;
    return KeyBuildNothingWeighs;
  }
  if (hasSecondary) primary[primaryLength++] = KeySeparator;
  // The key is the first 255 bytes of the primary part (with its separator) followed by
  // the secondary part; it is cut exactly when the two together are longer.
  size_t total = primaryLength + secondaryLength;
  if (total > MaxKeyLength) result = KeyBuildTruncated;
  size_t fromPrimary = primaryLength < MaxKeyLength ? primaryLength : MaxKeyLength;
  size_t fromSecondary = total > MaxKeyLength ? MaxKeyLength - fromPrimary : secondaryLength;
  std::memcpy(key.bytes, primary, fromPrimary);
  std::memcpy(key.bytes + fromPrimary, secondary, fromSecondary);
  key.length = static_cast<uint8_t>(fromPrimary + fromSecondary);
  return result;
}

}  // namespace

bool CollatingEngine::FindLongestElement(std::string_view text, size_t& position,
                                         ElementView& element) const {
  if (position >= text.size()) return false;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data()) + position;
  const uint8_t* found =
      nodeBlock_ == nullptr ? nullptr : LongestMatch(nodeBlock_, bytes, text.size() - position);
  if (found == nullptr) {
    ++position;
    return false;
  }
  element.offset = static_cast<uint16_t>(found - nodeBlock_);
  element.primary = DecodeFixed16BE(found + 4);
  element.secondary = DecodeFixed16BE(found + 6);
  element.text = std::string_view(reinterpret_cast<const char*>(found + 9), found[8]);
  position += found[8];
  return true;
}

bool CollatingEngine::BuildInternalKey(std::string_view keyText, InternalKey& key,
                                       int16_t& result) const {
  if (!loaded_) {
    result = KeyBuildNotLoaded;
    return false;
  }
  if (keyText.empty()) {
    result = KeyBuildEmptyText;
    return false;
  }
  const uint8_t* text = reinterpret_cast<const uint8_t*>(keyText.data());
  switch (table_.Mode) {
    case 1: result = BuildByCharacter<false>(table_, text, keyText.size(), key); break;
    case 2: result = BuildByCharacter<true>(table_, text, keyText.size(), key); break;
    // Mode 3, and any mode the table does not name, as the mode rule's "every other case".
    default: result = BuildByElement(table_, nodeBlock_, text, keyText.size(), key); break;
  }
  return result == KeyBuildOk;
}

}  // namespace qdx
