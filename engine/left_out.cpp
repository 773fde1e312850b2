#include "engine/left_out.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/sequence_compiler.h"
#include "text/utf8.h"

namespace qdx {

namespace {

bool IsAsciiLetterOrDigit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsContinuationByte(uint8_t c) { return (c & 0xC0) == 0x80; }

// Whether the list of c in `nodeBlock` holds the one-character element c.
bool HasElementOfItsOwn(const uint8_t* nodeBlock, uint8_t c) {
  for (const uint8_t* link = nodeBlock + LinkSize * size_t{c}; !IsNoneLink(link);) {
    const uint8_t* element = nodeBlock + StoredLinkOffset(link);
    if (element[ElementLengthAt] == 1) return true;
    link = element + ElementNextAt;
  }
  return false;
}

}  // namespace

LeftOutFinder::LeftOutFinder(const CollatingEngine& engine, bool utf8)
    : engine_(engine), utf8_(utf8), pairs_(256 * 256, 0) {
  if (!engine.Loaded()) return;
  const uint8_t* nodeBlock = engine.NodeBlock();
  // The walk's table of pairs, from each byte's list; without lists a byte matches alone
  // or not at all.
  for (size_t c1 = 0; c1 < 256; ++c1) {
    uint8_t* row = pairs_.data() + (c1 << 8);
    if (nodeBlock == nullptr) {
      single_[c1] = engine.ListedAlone(static_cast<uint8_t>(c1)) ? 1 : 0;
      std::memset(row, single_[c1], 256);
      continue;
    }
    std::array<uint8_t, 256> longer{};  // 2: the pair is an element; ListDecides: it begins a longer one
    for (const uint8_t* link = nodeBlock + LinkSize * c1; !IsNoneLink(link);) {
      const uint8_t* element = nodeBlock + StoredLinkOffset(link);
      const size_t length = element[ElementLengthAt];
      if (length == 1) {
        single_[c1] = 1;
      } else {
        uint8_t& mark = longer[element[ElementTextAt + 1]];
        mark = length == 2 && mark != ListDecides ? uint8_t{2} : ListDecides;
      }
      link = element + ElementNextAt;
    }
    for (size_t c2 = 0; c2 < 256; ++c2) row[c2] = longer[c2] != 0 ? longer[c2] : single_[c1];
  }
  for (size_t i = 0; i < 256; ++i) {
    const auto c = static_cast<uint8_t>(i);
    const bool counts = c < 0x80 ? IsAsciiLetterOrDigit(c) : !(utf8 && IsContinuationByte(c));
    const bool alwaysMatched =
        nodeBlock != nullptr ? HasElementOfItsOwn(nodeBlock, c) : engine.ListedAlone(c);
    mayBegin_[i] = counts && !alwaysMatched ? 1 : 0;
  }
  // The runs of bytes that may begin one: few in every usual table (the digits, the
  // bytes beyond ASCII).
  size_t runs = 0;
  for (size_t i = 0; i < 256; ++i) {
    if (mayBegin_[i] == 0 || (i > 0 && mayBegin_[i - 1] != 0)) continue;
    size_t last = i;
    while (last + 1 < 256 && mayBegin_[last + 1] != 0) ++last;
    if (runs < MostRanges) {
      rangeBiases_[runs] = static_cast<uint8_t>(0x80 - i);
      rangeLimits_[runs] = static_cast<uint8_t>(last - i - 127);  // byte 0 never counts: Span < 255
    }
    ++runs;
  }
  anyMayBegin_ = runs > 0;
  rangeCount_ = runs <= MostRanges ? runs : 0;
}

#if defined(__SSE2__)
namespace {

// Whether a byte of `bytes` (`size` at least 16) lies in one of the `Ranges` runs. A byte
// b lies in First..First + Span when (b - First) ^ 0x80, which b + Bias gives, is below
// Limit as a signed byte; the saturating difference has its sign bit set exactly then.
// The last block ends at the text's end, over bytes already looked at if need be.
template <size_t Ranges>
bool AnyInRanges(const uint8_t* bytes, size_t size, const uint8_t* biases, const uint8_t* limits) {
  __m128i bias[Ranges];
  __m128i limit[Ranges];
  for (size_t r = 0; r < Ranges; ++r) {
    bias[r] = _mm_set1_epi8(static_cast<char>(biases[r]));
    limit[r] = _mm_set1_epi8(static_cast<char>(limits[r]));
  }
  __m128i found = _mm_setzero_si128();
  for (size_t at = 0; at < size; at += 16) {
    const size_t from = at + 16 <= size ? at : size - 16;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    for (size_t r = 0; r < Ranges; ++r) {
      found = _mm_or_si128(found, _mm_subs_epi8(_mm_add_epi8(block, bias[r]), limit[r]));
    }
  }
  return _mm_movemask_epi8(found) != 0;
}

}  // namespace
#endif

bool LeftOutFinder::MayLeaveOut(std::string_view text) const {
  if (!anyMayBegin_) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
#if defined(__SSE2__)
  if (size >= 16) {
    // The runs' count fixed at compile time, so that the look at a block is straight code.
    const uint8_t* biases = rangeBiases_.data();
    const uint8_t* limits = rangeLimits_.data();
    switch (rangeCount_) {
      case 1: return AnyInRanges<1>(bytes, size, biases, limits);
      case 2: return AnyInRanges<2>(bytes, size, biases, limits);
      case 3: return AnyInRanges<3>(bytes, size, biases, limits);
      case 4: return AnyInRanges<4>(bytes, size, biases, limits);
      default: break;
    }
  }
#endif
  uint8_t any = 0;
  for (size_t i = 0; i < size; ++i) any |= mayBegin_[bytes[i]];
  return any != 0;
}

size_t LeftOutFinder::MatchLength(const uint8_t* text, size_t rest) const {
  const uint8_t* nodeBlock = engine_.NodeBlock();
  if (nodeBlock == nullptr) return engine_.ListedAlone(text[0]) ? 1 : 0;
  // The lists are in descending order: the first element that is a prefix is the longest,
  // the one the key builder takes.
  for (const uint8_t* link = nodeBlock + LinkSize * size_t{text[0]}; !IsNoneLink(link);) {
    const uint8_t* element = nodeBlock + StoredLinkOffset(link);
    const size_t length = element[ElementLengthAt];
    if (length <= rest && std::memcmp(element + ElementTextAt, text, length) == 0) return length;
    link = element + ElementNextAt;
  }
  return 0;
}

void LeftOutFinder::FindByWalk(std::string_view text, LeftOutSink& sink) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  for (size_t p = 0; p < size;) {
    if (const size_t matched = QuickMatchLength(bytes + p, size - p); matched != 0) {
      p += matched;
      continue;
    }
    // Skipped by the key builder: one byte, and the search goes on at the next.
    size_t length = 1;
    if (utf8_ && bytes[p] >= 0x80) {
      // The character is whole only if no element takes a byte after its first either.
      const size_t whole = Utf8CharacterLength(text.data() + p, size - p);
      size_t skipped = 1;
      while (skipped < whole && QuickMatchLength(bytes + p + skipped, size - p - skipped) == 0) {
        ++skipped;
      }
      if (skipped == whole) length = whole;
    }
    if (mayBegin_[bytes[p]] != 0) sink.LeftOut(text.substr(p, length));
    p += length;
  }
}

}  // namespace qdx
