// The letters and digits of key texts that no element of the loaded table matches, which
// the key builder leaves out of the keys without a word. Finding them is a pass of its
// own beside the key builder, which stays as fast as it is: a quick look at the bytes
// that could begin such a character, and the walk of the lists only for a text that
// holds one.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/collating_engine.h"

namespace qdx {

// Told of each character that is left out, in text order.
class LeftOutSink {
 public:
  virtual ~LeftOutSink() = default;
  virtual void LeftOut(std::string_view character) = 0;
};

// A character counts when no element matches where it stands and it is an ASCII letter
// or digit or lies beyond ASCII. With `utf8` (the key's columns count UTF-8 characters)
// a character beyond ASCII is a whole UTF-8 sequence of which no byte is matched, and a
// continuation byte standing alone is none; otherwise every byte of 128 or more is a
// character. Characters listed after <nil> are matched: they are ignored, not left out.
class LeftOutFinder {
 public:
  // `engine` must hold its table for as long as the finder is used.
  LeftOutFinder(const CollatingEngine& engine, bool utf8);

  // Tells `sink` of the characters of `text` left out. Safe on several threads at once.
  void Find(std::string_view text, LeftOutSink& sink) const {
    if (MayLeaveOut(text)) FindByWalk(text, sink);
  }

  // False when no character of `text` can be left out, from its bytes alone.
  bool MayLeaveOut(std::string_view text) const;

 private:
  void FindByWalk(std::string_view text, LeftOutSink& sink) const;
  // The length of the element that matches at `text` (`rest` bytes on), 0 for none.
  size_t MatchLength(const uint8_t* text, size_t rest) const;
  // The same, from the first two bytes alone wherever they decide it.
  size_t QuickMatchLength(const uint8_t* text, size_t rest) const {
    if (rest == 1) return single_[text[0]];
    const uint8_t length = pairs_[(size_t{text[0]} << 8) | text[1]];
    return length != ListDecides ? length : MatchLength(text, rest);
  }

  const CollatingEngine& engine_;
  bool utf8_;
  // 1 for a byte that can begin a character left out: one that counts and is not
  // always matched, as a byte with an element of its own is.
  std::array<uint8_t, 256> mayBegin_{};
  // The same bytes as at most MostRanges runs of codes First..First + Span, for a look at
  // sixteen bytes at once, each kept as the bias 0x80 - First and the signed limit
  // Span - 127; rangeCount_ 0 when they make more runs, or none.
  static constexpr size_t MostRanges = 4;
  std::array<uint8_t, MostRanges> rangeBiases_{};
  std::array<uint8_t, MostRanges> rangeLimits_{};
  size_t rangeCount_ = 0;
  bool anyMayBegin_ = false;
  // What matches at c1 followed by c2, at (c1 << 8) | c2: the length of the element, 0
  // for none, or ListDecides when an element of three or more bytes begins with the pair.
  static constexpr uint8_t ListDecides = 0xFF;
  std::vector<uint8_t> pairs_;
  // 1 when c has an element of its own, for the last byte of a text.
  std::array<uint8_t, 256> single_{};
};

}  // namespace qdx
