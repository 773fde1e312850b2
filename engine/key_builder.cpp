// The internal key builder. It runs once per record, so it uses table lookups and
// fixed buffers only, and walks at most one list per element in mode 3.
#include "engine/key_builder.h"

#include <cstring>

#include "engine/coding.h"
#include "engine/collating_engine.h"
#include "engine/sequence_compiler.h"

namespace qdx {

namespace {

constexpr size_t Mode1Limit = 255;  // contributing characters in mode 1
constexpr size_t Mode2Limit = 127;  // in mode 2: 2 x 127 + 1 bytes
// A mode 3 part: up to 255 elements of 2 bytes, and room for the separator.
constexpr size_t PartCapacity = 2 * MaxKeyLength + 3;

// Mode 3: the first element of the list of text[0] that matches the text there; `rest`
// is the length of the text. The lists are in descending order, so the first match is
// the longest. The loader and the compiler keep every real Link inside the NodeBlock.
inline const uint8_t* LongestMatch(const uint8_t* nodeBlock, const uint8_t* text, size_t rest) {
  const uint8_t* link = nodeBlock + LinkSize * size_t{text[0]};
  while (!IsNoneLink(link)) {
    const uint8_t* element = nodeBlock + StoredLinkOffset(link);
    size_t length = element[ElementLengthAt];
    // Every element of the list begins with text[0], so a one-character element always
    // matches and longer ones are compared from their second byte. (length - 1 < rest is
    // length <= rest for the lengths 1..255 that elements have.)
    if (length == 1) return element;
    const uint8_t* elementText = element + ElementTextAt;
    if (length - 1 < rest && elementText[1] == text[1] &&
        std::memcmp(elementText + 2, text + 2, length - 2) == 0) {
      return element;
    }
    link = element + ElementNextAt;
  }
  return nullptr;
}

// Modes 1 and 2: one lookup per character. Mode 1 keeps 255 contributing characters;
// mode 2 keeps 127, each with its secondary byte after the separator. The loop has no
// branch on the weights: every character's bytes are written at the end of the parts
// and kept by counting, so the parts have one slot beyond the limit.
template <bool WithSecondary>
int16_t BuildByCharacter(const CollatingTable& table, const uint8_t* text, size_t textLength,
                         InternalKey& key) {
  constexpr size_t limit = WithSecondary ? Mode2Limit : Mode1Limit;
  uint8_t primary[limit + 1];
  uint8_t secondary[limit + 1];
  size_t k = 0;
  bool dropped = false;
  for (size_t i = 0; i < textLength; ++i) {
    uint8_t weight = table.PrimaryByChar[text[i]];
    primary[k] = weight;
    if constexpr (WithSecondary) secondary[k] = table.SecondaryByChar[text[i]];
    bool contributes = weight != 0;
    bool room = k < limit;
    dropped |= contributes & !room;
    k += contributes & room;
  }
  if (k == 0) {
    key.length = 0;
    return KeyBuildNothingWeighs;
  }
  std::memcpy(key.bytes, primary, k);
  if constexpr (WithSecondary) {
    key.bytes[k] = KeySeparator;
    std::memcpy(key.bytes + k + 1, secondary, k);
    k = 2 * k + 1;
  }
  key.length = static_cast<uint8_t>(k);
  return dropped ? KeyBuildTruncated : KeyBuildOk;
}

// Appends a weight in its width (the low byte alone unless wide); it counts only when
// `contributes`, so the builder needs no branch for elements that weigh nothing.
template <bool Wide>
inline void PutWeight(uint8_t* part, size_t& length, uint16_t weight, bool contributes) {
  if constexpr (Wide) {
    part[length] = static_cast<uint8_t>(weight >> 8);
    part[length + 1] = static_cast<uint8_t>(weight);
    length += 2 * size_t{contributes};
  } else {
    part[length] = static_cast<uint8_t>(weight);
    length += size_t{contributes};
  }
}

// Whether an element of two or more characters may match at `p`: only then is the list
// of text[p] walked; otherwise its one-character element, if any, is the match.
inline bool LongerElementMayStart(const ElementShortcuts& shortcuts, const uint8_t* text,
                                  size_t p, size_t textLength) {
  if (p + 1 >= textLength) return false;
  uint8_t next = text[p + 1];
  return (shortcuts.LongerStarts[text[p]][next >> 6] >> (next & 63)) & 1;
}

// Mode 3: the weights of the longest elements, each in its width.
template <bool UseShortcuts, bool WidePrimary, bool WithSecondary, bool WideSecondary>
int16_t BuildByElement(const uint8_t* nodeBlock, const ElementShortcuts* shortcuts,
                       const uint8_t* text, size_t textLength, InternalKey& key) {
  uint8_t primary[PartCapacity];
  uint8_t secondary[PartCapacity];
  size_t primaryLength = 0;
  size_t secondaryLength = 0;
  if (nodeBlock == nullptr) {
    key.length = 0;
    return KeyBuildNothingWeighs;
  }
  int16_t result = KeyBuildOk;
  // The position moves on by one each round, and the rest of a longer element is
  // skipped, so that the lookups of consecutive characters need not wait on each other.
  size_t skip = 0;
  for (size_t p = 0; p < textLength; ++p) {
    if (skip != 0) {
      --skip;
      continue;
    }
    // Only a text longer than 255 characters can fill a part; its key is cut anyway.
    if (primaryLength + 3 > PartCapacity || secondaryLength + 2 > PartCapacity) {
      result = KeyBuildTruncated;
      break;
    }
    uint16_t primaryWeight;
    uint16_t secondaryWeight;
    if (UseShortcuts && !LongerElementMayStart(*shortcuts, text, p, textLength)) {
      primaryWeight = shortcuts->Primary[text[p]];
      secondaryWeight = shortcuts->Secondary[text[p]];
    } else {
      const uint8_t* element = LongestMatch(nodeBlock, text + p, textLength - p);
      if (element == nullptr) continue;
      skip = element[ElementLengthAt] - 1;
      primaryWeight = DecodeFixed16BE(element + ElementPrimaryAt);
      secondaryWeight = DecodeFixed16BE(element + ElementSecondaryAt);
    }
    bool contributes = primaryWeight != 0;
    PutWeight<WidePrimary>(primary, primaryLength, primaryWeight, contributes);
    if constexpr (WithSecondary) {
      PutWeight<WideSecondary>(secondary, secondaryLength, secondaryWeight, contributes);
    }
  }
  if (primaryLength == 0) {
    key.length = 0;
    return KeyBuildNothingWeighs;
  }
  if constexpr (WithSecondary) primary[primaryLength++] = KeySeparator;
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

using ElementBuilder = int16_t (*)(const uint8_t*, const ElementShortcuts*, const uint8_t*, size_t,
                                   InternalKey&);

template <bool UseShortcuts>
constexpr ElementBuilder ElementBuilders[8] = {
    BuildByElement<UseShortcuts, false, false, false>, BuildByElement<UseShortcuts, false, false, true>,
    BuildByElement<UseShortcuts, false, true, false>,  BuildByElement<UseShortcuts, false, true, true>,
    BuildByElement<UseShortcuts, true, false, false>,  BuildByElement<UseShortcuts, true, false, true>,
    BuildByElement<UseShortcuts, true, true, false>,   BuildByElement<UseShortcuts, true, true, true>,
};

// BuildInternalKey on `table`; in mode 3 with the shortcuts when they are given.
bool BuildKey(const CollatingTable& table, bool loaded, const uint8_t* nodeBlock,
              const ElementShortcuts* shortcuts, std::string_view keyText, InternalKey& key,
              int16_t& result) {
  if (!loaded) {
    result = KeyBuildNotLoaded;
    return false;
  }
  if (keyText.empty()) {
    result = KeyBuildEmptyText;
    return false;
  }
  const uint8_t* text = reinterpret_cast<const uint8_t*>(keyText.data());
  size_t index = (table.PrimaryWidth == 2 ? 4 : 0) + (table.HasSecondary ? 2 : 0) +
                 (table.SecondaryWidth == 2 ? 1 : 0);
  switch (table.Mode) {
    case 1: result = BuildByCharacter<false>(table, text, keyText.size(), key); break;
    case 2: result = BuildByCharacter<true>(table, text, keyText.size(), key); break;
    // Mode 3, and any mode the table does not name, as the mode rule's "every other case".
    default:
      result = shortcuts != nullptr
                   ? ElementBuilders<true>[index](nodeBlock, shortcuts, text, keyText.size(), key)
                   : ElementBuilders<false>[index](nodeBlock, nullptr, text, keyText.size(), key);
      break;
  }
  return result == KeyBuildOk;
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
  element.primary = DecodeFixed16BE(found + ElementPrimaryAt);
  element.secondary = DecodeFixed16BE(found + ElementSecondaryAt);
  element.text = std::string_view(reinterpret_cast<const char*>(found + ElementTextAt),
                                  found[ElementLengthAt]);
  position += found[ElementLengthAt];
  return true;
}

bool CollatingEngine::BuildInternalKey(std::string_view keyText, InternalKey& key,
                                       int16_t& result) const {
  return BuildKey(table_, loaded_, nodeBlock_, nullptr, keyText, key, result);
}

void PrepareElementShortcuts(const CollatingEngine& engine, ElementShortcuts& shortcuts) {
  shortcuts = ElementShortcuts();
  const uint8_t* nodeBlock = engine.NodeBlock();
  if (engine.Loaded() && nodeBlock != nullptr) {
    for (size_t c = 0; c < 256; ++c) {
      for (const uint8_t* link = nodeBlock + LinkSize * c; !IsNoneLink(link);) {
        const uint8_t* element = nodeBlock + StoredLinkOffset(link);
        const uint8_t* text = element + ElementTextAt;
        if (element[ElementLengthAt] == 1) {
          shortcuts.Primary[c] = DecodeFixed16BE(element + ElementPrimaryAt);
          shortcuts.Secondary[c] = DecodeFixed16BE(element + ElementSecondaryAt);
        } else {
          shortcuts.LongerStarts[c][text[1] >> 6] |= uint64_t{1} << (text[1] & 63);
        }
        link = element + ElementNextAt;
      }
    }
  }
  shortcuts.Ready = true;
}

bool BuildInternalKeyWithShortcuts(const CollatingEngine& engine, const ElementShortcuts& shortcuts,
                                   std::string_view keyText, InternalKey& key, int16_t& result) {
  return BuildKey(engine.Table(), engine.Loaded(), engine.NodeBlock(), &shortcuts, keyText, key,
                  result);
}

}  // namespace qdx
