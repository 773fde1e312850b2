// The internal key builder. It runs once per record, so it uses table lookups and
// fixed buffers only, and walks at most one list per element in mode 3.
#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/coding.h"
#include "engine/collating_engine.h"
#include "engine/element_shortcuts.h"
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
KeyBuildResult BuildByCharacter(const CollatingTable& table, const uint8_t* text, size_t textLength,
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
    key.Length = 0;
    return KeyBuildResult::NothingWeighs;
  }
  std::memcpy(key.Bytes, primary, k);
  if constexpr (WithSecondary) {
    key.Bytes[k] = KeySeparator;
    std::memcpy(key.Bytes + k + 1, secondary, k);
    k = 2 * k + 1;
  }
  key.Length = static_cast<uint8_t>(k);
  return dropped ? KeyBuildResult::Truncated : KeyBuildResult::Ok;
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

// Mode 3: the key from its two parts. The key is the first 255 bytes of the primary part
// (with its separator) followed by the secondary part; it is cut exactly when the two
// together are longer.
template <bool WithSecondary>
KeyBuildResult FinishElementKey(uint8_t* primary, size_t primaryLength, const uint8_t* secondary,
                         size_t secondaryLength, KeyBuildResult result, InternalKey& key) {
  if (primaryLength == 0) {
    key.Length = 0;
    return KeyBuildResult::NothingWeighs;
  }
  if constexpr (WithSecondary) primary[primaryLength++] = KeySeparator;
  size_t total = primaryLength + secondaryLength;
  if (total > MaxKeyLength) result = KeyBuildResult::Truncated;
  size_t fromPrimary = primaryLength < MaxKeyLength ? primaryLength : MaxKeyLength;
  size_t fromSecondary = total > MaxKeyLength ? MaxKeyLength - fromPrimary : secondaryLength;
  std::memcpy(key.Bytes, primary, fromPrimary);
  std::memcpy(key.Bytes + fromPrimary, secondary, fromSecondary);
  key.Length = static_cast<uint8_t>(fromPrimary + fromSecondary);
  return result;
}

// Mode 3 by the list walk: the weights of the longest elements, each in its width.
template <bool WidePrimary, bool WithSecondary, bool WideSecondary>
KeyBuildResult BuildByElement(const uint8_t* nodeBlock, const uint8_t* text, size_t textLength,
                       InternalKey& key) {
  uint8_t primary[PartCapacity];
  uint8_t secondary[PartCapacity];
  size_t primaryLength = 0;
  size_t secondaryLength = 0;
  if (nodeBlock == nullptr) {
    key.Length = 0;
    return KeyBuildResult::NothingWeighs;
  }
  KeyBuildResult result = KeyBuildResult::Ok;
  for (size_t p = 0; p < textLength;) {
    // Only a text longer than 255 characters can fill a part; its key is cut anyway.
    if (primaryLength + 3 > PartCapacity || secondaryLength + 2 > PartCapacity) {
      result = KeyBuildResult::Truncated;
      break;
    }
    const uint8_t* element = LongestMatch(nodeBlock, text + p, textLength - p);
    if (element == nullptr) {
      ++p;
      continue;
    }
    p += element[ElementLengthAt];
    uint16_t primaryWeight = DecodeFixed16BE(element + ElementPrimaryAt);
    uint16_t secondaryWeight = DecodeFixed16BE(element + ElementSecondaryAt);
    bool contributes = primaryWeight != 0;
    PutWeight<WidePrimary>(primary, primaryLength, primaryWeight, contributes);
    if constexpr (WithSecondary) {
      PutWeight<WideSecondary>(secondary, secondaryLength, secondaryWeight, contributes);
    }
  }
  return FinishElementKey<WithSecondary>(primary, primaryLength, secondary, secondaryLength, result,
                                         key);
}

// Mode 3 by the pair shortcuts, for texts of at most 255 characters: at most 255 elements
// of 2 bytes, so the parts never fill. Each round looks at one position; `skip` is 1 on
// the second character of a two-character element. The loop has no branch on the text
// but the rare walk, so that the lookups of consecutive characters need not wait on
// each other.
template <bool WidePrimary, bool WithSecondary, bool WideSecondary>
KeyBuildResult BuildByPairs(const uint8_t* nodeBlock, const ElementShortcuts& shortcuts,
                     const uint8_t* text, size_t textLength, InternalKey& key) {
  uint8_t primary[PartCapacity];
  uint8_t secondary[PartCapacity];
  size_t primaryLength = 0;
  size_t secondaryLength = 0;
  const PairShortcut* pairs = shortcuts.Pairs.data();
  const size_t last = textLength - 1;
  size_t skip = 0;
  size_t p = 0;
  for (; p < last; ++p) {
    // The pair's index: the character after it in the high byte.
    const PairShortcut& pair = pairs[DecodeFixed16LE(text + p)];
    if (pair.Length == 0 && skip == 0) [[unlikely]] {
      const uint8_t* element = LongestMatch(nodeBlock, text + p, textLength - p);
      if (element == nullptr) continue;
      uint16_t primaryWeight = DecodeFixed16BE(element + ElementPrimaryAt);
      bool contributes = primaryWeight != 0;
      PutWeight<WidePrimary>(primary, primaryLength, primaryWeight, contributes);
      if constexpr (WithSecondary) {
        PutWeight<WideSecondary>(secondary, secondaryLength,
                                 DecodeFixed16BE(element + ElementSecondaryAt), contributes);
      }
      p += element[ElementLengthAt] - 1;
      continue;
    }
    size_t taken = skip ^ 1;
    bool contributes = taken & (pair.Primary != 0);
    // Length is 1 or 2 here, or 0 on a skipped position, which ends the skip.
    skip = taken & (size_t{pair.Length} >> 1);
    PutWeight<WidePrimary>(primary, primaryLength, pair.Primary, contributes);
    if constexpr (WithSecondary) {
      PutWeight<WideSecondary>(secondary, secondaryLength, pair.Secondary, contributes);
    }
  }
  // The last character, unless an element took it: only a one-character element fits.
  if (p == last && skip == 0) {
    uint16_t primaryWeight = shortcuts.Primary[text[last]];
    bool contributes = primaryWeight != 0;
    PutWeight<WidePrimary>(primary, primaryLength, primaryWeight, contributes);
    if constexpr (WithSecondary) {
      PutWeight<WideSecondary>(secondary, secondaryLength, shortcuts.Secondary[text[last]],
                               contributes);
    }
  }
  return FinishElementKey<WithSecondary>(primary, primaryLength, secondary, secondaryLength,
                                         KeyBuildResult::Ok, key);
}

// Writes byte `shift` / 8 of each of `count` narrow entries to `bytes`, and up to 7 bytes
// beyond; `entries` must have 8 readable ones beyond `count`.
template <int Shift>
inline void TakeWeightBytes(const uint32_t* entries, size_t count, uint8_t* bytes) {
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi32(0xFF);
  for (size_t i = 0; i < count; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i + 4));
    a = _mm_and_si128(_mm_srli_epi32(a, Shift), low);
    b = _mm_and_si128(_mm_srli_epi32(b, Shift), low);
    __m128i words = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(words, words));
  }
#else
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(entries[i] >> Shift);
#endif
}

// Writes the key of `count` narrow entries to `bytes`: the primary part, and with a
// secondary level the separator and the secondary part. May write up to 7 bytes beyond
// each part; `entries` must have 8 readable ones beyond `count`.
template <bool WithSecondary>
inline void WriteNarrowKey(const uint32_t* entries, size_t count, uint8_t* bytes) {
  // Each part is written before what follows it, over the bytes written beyond it.
  TakeWeightBytes<NarrowPrimaryShift>(entries, count, bytes);
  if constexpr (WithSecondary) {
    bytes[count] = KeySeparator;
    TakeWeightBytes<NarrowSecondaryShift>(entries, count, bytes + count + 1);
  }
}

// Counts the elements that weigh among the narrow entries of `text` (1 to 255
// characters) into `k`, writing each position's entry to `packed` when `Keep` (room for
// textLength + 8 entries). The loop of BuildByPairs with one load a position, and one
// store: `start` is 1 where an element begins; it is all that one position hands to the
// next, in two operations. False at a pair that begins a longer element (only if the
// table has such elements, `MayWalk`), which the list decides.
template <bool MayWalk, bool Keep>
inline bool CountNarrow(const ElementShortcuts& shortcuts, const uint8_t* text, size_t textLength,
                        uint32_t* packed, size_t& k) {
  static_assert(NarrowTwoCharacters == 1 && NarrowContributes == 2);
  const uint32_t* pairs = shortcuts.NarrowPairs.data();
  const size_t last = textLength - 1;
  k = 0;
  uint32_t start = 1;
  for (size_t p = 0; p < last; ++p) {
    const uint32_t entry = pairs[DecodeFixed16LE(text + p)];
    if constexpr (MayWalk) {
      if ((entry & NarrowWalk) != 0) [[unlikely]] return false;
    }
    // Written at every position, kept by counting.
    if constexpr (Keep) packed[k] = entry;
    k += (entry >> 1) & start;
    start = (entry & start) ^ 1;
  }
  const uint32_t single = shortcuts.NarrowSingles[text[last]];
  if constexpr (Keep) packed[k] = single;
  k += (single >> 1) & start;
  return true;
}

// The length and the result of the key of `k` weighing narrow elements, cut to what a
// key holds.
template <bool WithSecondary>
KeyBuildResult NarrowKeyLength(size_t k, uint8_t& length) {
  if (k == 0) {
    length = 0;
    return KeyBuildResult::NothingWeighs;
  }
  const size_t total = WithSecondary ? 2 * k + 1 : k;
  length = static_cast<uint8_t>(total < MaxKeyLength ? total : MaxKeyLength);
  return total > MaxKeyLength ? KeyBuildResult::Truncated : KeyBuildResult::Ok;
}

// Mode 3 by the narrow entries, for texts of 1 to 255 characters and tables with one-byte
// weights (CountNarrow); a text with a pair that begins a longer element goes whole to
// BuildByPairs.
template <bool WithSecondary, bool MayWalk>
KeyBuildResult BuildNarrow(const uint8_t* nodeBlock, const ElementShortcuts& shortcuts,
                    const uint8_t* text, size_t textLength, InternalKey& key) {
  // The entries of the elements that count, packed, and 8 more for WriteNarrowKey.
  uint32_t packed[MaxKeyLength + 8];
  size_t k = 0;
  if (!CountNarrow<MayWalk, true>(shortcuts, text, textLength, packed, k)) {
    return BuildByPairs<false, WithSecondary, false>(nodeBlock, shortcuts, text, textLength, key);
  }
  const KeyBuildResult result = NarrowKeyLength<WithSecondary>(k, key.Length);
  if (k == 0) return result;
  std::memset(packed + k, 0, 8 * sizeof(uint32_t));
  if (size_t{key.Length} + 7 <= MaxKeyLength) {
    WriteNarrowKey<WithSecondary>(packed, k, key.Bytes);
    return result;
  }
  // A long key: built aside and cut to what the key holds.
  uint8_t parts[2 * MaxKeyLength + 16];
  WriteNarrowKey<WithSecondary>(packed, k, parts);
  std::memcpy(key.Bytes, parts, key.Length);
  return result;
}

// The result and the key length of BuildNarrow, counted without the key's bytes.
template <bool WithSecondary, bool MayWalk>
KeyBuildResult MeasureNarrow(const uint8_t* nodeBlock, const ElementShortcuts& shortcuts, const uint8_t* text,
                             size_t textLength, uint8_t& length) {
  size_t k = 0;
  if (!CountNarrow<MayWalk, false>(shortcuts, text, textLength, nullptr, k)) {
    InternalKey key;
    const KeyBuildResult result =
        BuildByPairs<false, WithSecondary, false>(nodeBlock, shortcuts, text, textLength, key);
    length = key.Length;
    return result;
  }
  return NarrowKeyLength<WithSecondary>(k, length);
}

// An extended table's part: the weights of at most MaxKeyLength + 1 bytes of the primary
// part and one element more, of up to two bytes each.
constexpr size_t ExtendedPartCapacity = 2 * (MaxKeyLength + 1 + MaxExpansionLength);

struct ExtendedParts {
  uint8_t Bytes[3][ExtendedPartCapacity];
  size_t Length[3] = {0, 0, 0};
  bool Wide[3];

  void Append(const ElementWeights& weights) {
    const uint16_t levels[3] = {weights.Primary, weights.Secondary, weights.Third};
    for (size_t level = 0; level < 3; ++level) {
      uint8_t* part = Bytes[level] + Length[level];
      if (Wide[level]) {
        PutFixed16BE(part, levels[level]);
        Length[level] += 2;
      } else {
        part[0] = static_cast<uint8_t>(levels[level]);
        Length[level] += 1;
      }
    }
  }
};

// A table of the third level or expansions, by the list walk: each element that weighs
// gives its weights at the three levels, an expansion those of its string. The key is
// the primary part, the separator, the secondary part, and with a third level another
// separator and the third part, cut to its first 255 bytes as a two-level key is.
KeyBuildResult BuildExtended(const CollatingTable& table, const uint8_t* nodeBlock,
                             const ElementExtensions& extensions, const ElementShortcuts* shortcuts,
                             const uint8_t* text, size_t textLength, InternalKey& key) {
  ExtendedParts parts;
  parts.Wide[0] = table.PrimaryWidth == 2;
  parts.Wide[1] = table.SecondaryWidth == 2;
  parts.Wide[2] = table.ThirdWidth == 2;
  // Once the primary part is longer than a key, what follows is cut anyway.
  for (size_t p = 0; p < textLength && parts.Length[0] <= MaxKeyLength;) {
    const size_t rest = textLength - p;
    const uint8_t* element = nullptr;
    // The element at p as the pair there tells it, where the shortcuts know it; the
    // next place follows from the entry alone, so that it need not wait for the element.
    const uint16_t code = shortcuts == nullptr ? ExtendedWalk
                          : rest >= 2          ? shortcuts->ExtendedPairs[DecodeFixed16LE(text + p)]
                                               : shortcuts->ExtendedSingles[text[p]];
    if (code != ExtendedWalk) {
      p += (code & ExtendedTwoCharacters) != 0 ? 2 : 1;
      if (code == 0) continue;
      element = nodeBlock + (code & ExtendedOffsets) - 1;
    } else {
      element = LongestMatch(nodeBlock, text + p, rest);
      if (element == nullptr) {
        ++p;
        continue;
      }
      p += element[ElementLengthAt];
    }
    const ElementWeights own{DecodeFixed16BE(element + ElementPrimaryAt),
                             DecodeFixed16BE(element + ElementSecondaryAt), 0};
    if (own.Primary == 0) continue;
    const uint32_t slot =
        extensions.ByOffset.empty() ? 0 : extensions.ByOffset[static_cast<size_t>(element - nodeBlock)];
    if (slot == 0) {
      parts.Append(own);
      continue;
    }
    const ExtendedElement& extended = extensions.Elements[slot - 1];
    if (extended.Count == 0) {
      parts.Append({own.Primary, own.Secondary, extended.Third});
      continue;
    }
    for (size_t i = 0; i < extended.Count; ++i) parts.Append(extensions.Components[extended.First + i]);
  }
  if (parts.Length[0] == 0) {
    key.Length = 0;
    return KeyBuildResult::NothingWeighs;
  }
  size_t length = 0;
  auto take = [&](const uint8_t* bytes, size_t count) {
    const size_t room = MaxKeyLength - length;
    const size_t taken = count < room ? count : room;
    std::memcpy(key.Bytes + length, bytes, taken);
    length += taken;
    return taken == count;
  };
  const uint8_t separator = KeySeparator;
  bool whole = take(parts.Bytes[0], parts.Length[0]) && take(&separator, 1) &&
               take(parts.Bytes[1], parts.Length[1]);
  if (whole && table.HasThird) whole = take(&separator, 1) && take(parts.Bytes[2], parts.Length[2]);
  key.Length = static_cast<uint8_t>(length);
  return whole ? KeyBuildResult::Ok : KeyBuildResult::Truncated;
}

using ElementBuilder = KeyBuildResult (*)(const uint8_t*, const uint8_t*, size_t, InternalKey&);
using PairBuilder = KeyBuildResult (*)(const uint8_t*, const ElementShortcuts&, const uint8_t*, size_t,
                                InternalKey&);

// Indexed by PrimaryWidth 2 (4), HasSecondary (2), SecondaryWidth 2 (1).
constexpr ElementBuilder ElementBuilders[8] = {
    BuildByElement<false, false, false>, BuildByElement<false, false, true>,
    BuildByElement<false, true, false>,  BuildByElement<false, true, true>,
    BuildByElement<true, false, false>,  BuildByElement<true, false, true>,
    BuildByElement<true, true, false>,   BuildByElement<true, true, true>,
};
constexpr PairBuilder PairBuilders[8] = {
    BuildByPairs<false, false, false>, BuildByPairs<false, false, true>,
    BuildByPairs<false, true, false>,  BuildByPairs<false, true, true>,
    BuildByPairs<true, false, false>,  BuildByPairs<true, false, true>,
    BuildByPairs<true, true, false>,   BuildByPairs<true, true, true>,
};

// BuildInternalKey on `table`; in mode 3 with the shortcuts when they are given.
KeyBuildResult BuildKey(const CollatingTable& table, bool loaded, const uint8_t* nodeBlock,
                        const ElementShortcuts* shortcuts, const ElementExtensions& extensions,
                        std::string_view keyText, InternalKey& key) {
  if (!loaded) return KeyBuildResult::NotLoaded;
  if (keyText.empty()) return KeyBuildResult::EmptyText;
  const uint8_t* text = reinterpret_cast<const uint8_t*>(keyText.data());
  size_t index = (table.PrimaryWidth == 2 ? 4 : 0) + (table.HasSecondary ? 2 : 0) +
                 (table.SecondaryWidth == 2 ? 1 : 0);
  switch (table.Mode) {
    case 1: return BuildByCharacter<false>(table, text, keyText.size(), key);
    case 2: return BuildByCharacter<true>(table, text, keyText.size(), key);
    // Mode 3, and any mode the table does not name, as the mode rule's "every other case".
    default:
      if (table.Extended() && nodeBlock != nullptr) {
        const bool told = shortcuts != nullptr && !shortcuts->ExtendedPairs.empty();
        return BuildExtended(table, nodeBlock, extensions, told ? shortcuts : nullptr, text, keyText.size(), key);
      }
      if (shortcuts != nullptr && shortcuts->Made() && nodeBlock != nullptr &&
          keyText.size() <= MaxKeyLength) {
        if (!shortcuts->NarrowPairs.empty()) {
          constexpr PairBuilder narrowBuilders[4] = {
              BuildNarrow<false, false>, BuildNarrow<false, true>,
              BuildNarrow<true, false>, BuildNarrow<true, true>};
          return narrowBuilders[(table.HasSecondary ? 2 : 0) + (shortcuts->NarrowWalks ? 1 : 0)](
              nodeBlock, *shortcuts, text, keyText.size(), key);
        }
        return PairBuilders[index](nodeBlock, *shortcuts, text, keyText.size(), key);
      }
      return ElementBuilders[index](nodeBlock, text, keyText.size(), key);
  }
}

}  // namespace

KeyBuildResult CollatingEngine::BuildInternalKey(std::string_view keyText, InternalKey& key) const {
  return BuildKey(table_, loaded_, nodeBlock_, &shortcuts_, extensions_, keyText, key);
}

KeyBuildResult CollatingEngine::BuildInternalKeyByListWalk(std::string_view keyText,
                                                           InternalKey& key) const {
  return BuildKey(table_, loaded_, nodeBlock_, nullptr, extensions_, keyText, key);
}

KeyBuildResult CollatingEngine::MeasureInternalKey(std::string_view keyText, uint8_t& length) const {
  // The narrow builder's road of BuildKey; every other builds the key.
  if (loaded_ && !keyText.empty() && table_.Mode != 1 && table_.Mode != 2 && !table_.Extended() &&
      nodeBlock_ != nullptr && shortcuts_.Made() && !shortcuts_.NarrowPairs.empty() &&
      keyText.size() <= MaxKeyLength) {
    using Measurer = KeyBuildResult (*)(const uint8_t*, const ElementShortcuts&, const uint8_t*, size_t, uint8_t&);
    constexpr Measurer measurers[4] = {MeasureNarrow<false, false>, MeasureNarrow<false, true>,
                                       MeasureNarrow<true, false>, MeasureNarrow<true, true>};
    return measurers[(table_.HasSecondary ? 2 : 0) + (shortcuts_.NarrowWalks ? 1 : 0)](
        nodeBlock_, shortcuts_, reinterpret_cast<const uint8_t*>(keyText.data()), keyText.size(), length);
  }
  InternalKey key;
  const KeyBuildResult result = BuildInternalKey(keyText, key);
  length = key.Length;
  return result;
}

namespace {

// The shortcuts of the pairs that begin with `c`, row[c2] for each second character
// c2, from the lists of `nodeBlock`, and c's one-character weights into `shortcuts`.
void PairRow(const uint8_t* nodeBlock, size_t c, PairShortcut (&row)[256], ElementShortcuts& shortcuts) {
  std::fill(std::begin(row), std::end(row), PairShortcut());
  // A pair that begins an element of three or more characters is walked whatever else
  // matches there; the element c fills the pairs that no element c c2 took.
  bool hasSingle = false;
  for (const uint8_t* link = nodeBlock + LinkSize * c; !IsNoneLink(link);) {
    const uint8_t* element = nodeBlock + StoredLinkOffset(link);
    PairShortcut shortcut{DecodeFixed16BE(element + ElementPrimaryAt),
                          DecodeFixed16BE(element + ElementSecondaryAt),
                          element[ElementLengthAt]};
    if (shortcut.Length == 1) {
      hasSingle = true;
      shortcuts.Primary[c] = shortcut.Primary;
      shortcuts.Secondary[c] = shortcut.Secondary;
    } else {
      PairShortcut& entry = row[element[ElementTextAt + 1]];
      if (shortcut.Length > 2) {
        entry.Length = 0;
      } else if (entry.Length != 0) {
        entry = shortcut;
      }
    }
    link = element + ElementNextAt;
  }
  if (!hasSingle) return;
  for (PairShortcut& entry : row) {
    if (entry.Length == 1) {
      entry.Primary = shortcuts.Primary[c];
      entry.Secondary = shortcuts.Secondary[c];
    }
  }
}

// A narrow entry's weights and the flag of a contributing element.
uint32_t Narrow(uint16_t primary, uint16_t secondary) {
  return uint32_t{static_cast<uint8_t>(primary)} << NarrowPrimaryShift |
         uint32_t{static_cast<uint8_t>(secondary)} << NarrowSecondaryShift | (primary != 0 ? NarrowContributes : 0);
}

// The pairs from the lists of `nodeBlock`, as narrow entries for a table whose weights are
// one byte each (PrimaryWidth 1, and SecondaryWidth 1 or no secondary level), else as
// shortcuts; the one-character weights either way. A narrow table has the shortcuts as
// well only when an element of three or more characters sends its builder to them:
// a run touches no memory for a table its builder never reads.
void PreparePairs(const CollatingTable& table, const uint8_t* nodeBlock, ElementShortcuts& shortcuts) {
  PairShortcut row[256];
  auto fillPairs = [&] {
    shortcuts.Pairs.resize(size_t{256} * 256);
    for (size_t c = 0; c < 256; ++c) {
      PairRow(nodeBlock, c, row, shortcuts);
      // The pairs that begin with c: c + 256 * c2 for every c2.
      for (size_t second = 0; second < 256; ++second) shortcuts.Pairs[c + 256 * second] = row[second];
    }
  };
  const bool narrow = table.PrimaryWidth == 1 && (!table.HasSecondary || table.SecondaryWidth == 1);
  if (!narrow) return fillPairs();
  shortcuts.NarrowPairs.resize(size_t{256} * 256);
  for (size_t c = 0; c < 256; ++c) {
    PairRow(nodeBlock, c, row, shortcuts);
    for (size_t second = 0; second < 256; ++second) {
      const PairShortcut& pair = row[second];
      shortcuts.NarrowPairs[c + 256 * second] =
          pair.Length == 0 ? NarrowWalk
                           : Narrow(pair.Primary, pair.Secondary) | (pair.Length == 2 ? NarrowTwoCharacters : 0);
      shortcuts.NarrowWalks |= pair.Length == 0;
    }
  }
  for (size_t c = 0; c < 256; ++c) shortcuts.NarrowSingles[c] = Narrow(shortcuts.Primary[c], shortcuts.Secondary[c]);
  if (shortcuts.NarrowWalks) fillPairs();
}

// The elements of the list of `c` as the walk meets them: the first that matches is
// found. Past a one-character element, which matches every text, none is met.
void ExtendedRow(const uint8_t* nodeBlock, size_t c, ElementShortcuts& shortcuts) {
  uint16_t row[256] = {};
  bool walk[256] = {};
  uint16_t single = 0;
  for (const uint8_t* link = nodeBlock + LinkSize * c; !IsNoneLink(link) && single == 0;) {
    const uint8_t* element = nodeBlock + StoredLinkOffset(link);
    const size_t offset = static_cast<size_t>(element - nodeBlock);
    const size_t length = element[ElementLengthAt];
    const uint16_t code = offset + 1 >= ExtendedOffsets ? ExtendedWalk
                          : length == 2                  ? static_cast<uint16_t>((offset + 1) | ExtendedTwoCharacters)
                                                         : static_cast<uint16_t>(offset + 1);
    if (length == 1) {
      single = code;
    } else {
      const uint8_t second = element[ElementTextAt + 1];
      // A pair that an element met earlier takes is taken; one that a longer element
      // begins first is the walk's to decide.
      if (row[second] == 0 && !walk[second]) {
        if (length == 2) {
          row[second] = code;
        } else {
          walk[second] = true;
        }
      }
    }
    link = element + ElementNextAt;
  }
  for (size_t second = 0; second < 256; ++second) {
    const uint16_t code = walk[second] ? ExtendedWalk : row[second] != 0 ? row[second] : single;
    shortcuts.ExtendedPairs[c + 256 * second] = code;
  }
  shortcuts.ExtendedSingles[c] = single;
}

}  // namespace

void PrepareExtendedShortcuts(const uint8_t* nodeBlock, ElementShortcuts& shortcuts) {
  shortcuts.ExtendedPairs.assign(size_t{256} * 256, 0);
  for (size_t c = 0; c < 256; ++c) ExtendedRow(nodeBlock, c, shortcuts);
}

void PrepareElementShortcuts(const CollatingTable& table, const uint8_t* nodeBlock,
                             ElementShortcuts& shortcuts) {
  shortcuts = ElementShortcuts();
  if (nodeBlock == nullptr) return;
  PreparePairs(table, nodeBlock, shortcuts);
}

}  // namespace qdx
