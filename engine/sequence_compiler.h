// Internals of the collating sequence engine shared by the compiler and the internal
// form file: the byte layout of the NodeBlock and the decoding of element tokens.
#pragma once

#include <cstdint>
#include <string>

#include "engine/coding.h"
#include "engine/collating_engine.h"

namespace qdx {

// A stored Link: the node's offset within the NodeBlock in bytes 0-1 (low byte first)
// and a nonzero tag in bytes 2-3. All four bytes 0 is none. Links are held in this form
// in memory as well, so the NodeBlock is byte for byte what the file holds.
constexpr size_t LinkSize = 4;
// The tag carries no meaning; it only tells a real Link to offset 0 from none.
constexpr uint16_t LinkTag = 0x5144;

inline bool IsNoneLink(const uint8_t* link) {
  return (link[0] | link[1] | link[2] | link[3]) == 0;
}
inline uint16_t StoredLinkOffset(const uint8_t* link) { return DecodeFixed16LE(link); }
inline void PutStoredLink(uint8_t* link, uint16_t offset) {
  PutFixed16LE(link, offset);
  PutFixed16LE(link + 2, LinkTag);
}
inline void PutNoneLink(uint8_t* link) { PutFixed32LE(link, 0); }

// A SequenceElement's fields, by offset from its start; weights are high byte first.
constexpr size_t ElementNextAt = 0;
constexpr size_t ElementPrimaryAt = 4;
constexpr size_t ElementSecondaryAt = 6;
constexpr size_t ElementLengthAt = 8;
constexpr size_t ElementTextAt = 9;

// The NodeBlock's place in a heap block: the next 16-byte boundary after its start.
inline uint8_t* NodeBlockStart(uint8_t* block) {
  auto address = reinterpret_cast<uintptr_t>(block);
  return block + (NodeAlignment - address % NodeAlignment);
}

// Decodes the character codes of one element token (1 to 255 characters) in place.
// Returns Ok, or CodeNotClosed, CodeNonDigit or CodeTooLarge with the token left partly
// decoded. The token "<nil>" is the NilMarker: `isNilMarker` is set and the token is
// not decoded.
SequenceError DecodeElementCodes(std::string& token, bool& isNilMarker);

}  // namespace qdx
