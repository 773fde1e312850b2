#include "engine/left_out.h"

#include <cstring>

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
    : engine_(engine), utf8_(utf8) {
  if (!engine.Loaded()) return;
  const uint8_t* nodeBlock = engine.NodeBlock();
  for (size_t i = 0; i < 256; ++i) {
    const auto c = static_cast<uint8_t>(i);
    const bool counts = c < 0x80 ? IsAsciiLetterOrDigit(c) : !(utf8 && IsContinuationByte(c));
    const bool alwaysMatched =
        nodeBlock != nullptr ? HasElementOfItsOwn(nodeBlock, c) : engine.ListedAlone(c);
    mayBegin_[i] = counts && !alwaysMatched ? 1 : 0;
  }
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
    if (const size_t matched = MatchLength(bytes + p, size - p); matched != 0) {
      p += matched;
      continue;
    }
    // Skipped by the key builder: one byte, and the search goes on at the next.
    size_t length = 1;
    if (utf8_ && bytes[p] >= 0x80) {
      // The character is whole only if no element takes a byte after its first either.
      const size_t whole = Utf8CharacterLength(text.data() + p, size - p);
      size_t skipped = 1;
      while (skipped < whole && MatchLength(bytes + p + skipped, size - p - skipped) == 0) ++skipped;
      if (skipped == whole) length = whole;
    }
    if (mayBegin_[bytes[p]] != 0) sink.LeftOut(text.substr(p, length));
    p += length;
  }
}

}  // namespace qdx
