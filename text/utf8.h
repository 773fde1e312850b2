// Characters of UTF-8 text, for columns that count characters instead of bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

// The most bytes one character takes.
constexpr size_t MaxUtf8CharacterBytes = 4;

// The bytes of the character that begins the `count` bytes (at least one) at `bytes`:
// a well-formed UTF-8 sequence is one character (C2..DF and one continuation byte;
// E0 A0..BF, E1..EC 80..BF, ED 80..9F or EE..EF 80..BF, then one more; F0 90..BF,
// F1..F3 80..BF or F4 80..8F, then two more), and any other byte is one of its own: a
// stray continuation byte, C0, C1, F5..FF, and a lead byte whose sequence is broken or
// cut by the end of the bytes.
inline size_t Utf8CharacterLength(const char* bytes, size_t count) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0xC2 || lead > 0xF4) return 1;
  // The range the byte after the lead must lie in; the bytes after that, 80..BF.
  size_t length = 2;
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xF0) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else if (lead >= 0xE0) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  }
  if (count < length || byte(1) < low || byte(1) > high) return 1;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 1;
  }
  return length;
}

}  // namespace qdx
