// Fixed-width integers in byte formats, by shifts. Every byte format of the system
// (internal form file, run files, key files) is read and written through these.
#pragma once

#include <cstdint>

namespace qdx {

inline void PutFixed16LE(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
}
inline uint16_t DecodeFixed16LE(const uint8_t* in) {
  return static_cast<uint16_t>(in[0] | (in[1] << 8));
}
inline void PutFixed32LE(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}
inline uint32_t DecodeFixed32LE(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
         (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}
inline void PutFixed64LE(uint8_t* out, uint64_t value) {
  PutFixed32LE(out, static_cast<uint32_t>(value));
  PutFixed32LE(out + 4, static_cast<uint32_t>(value >> 32));
}
inline uint64_t DecodeFixed64LE(const uint8_t* in) {
  return DecodeFixed32LE(in) | (uint64_t{DecodeFixed32LE(in + 4)} << 32);
}
inline void PutFixed16BE(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
}
inline uint16_t DecodeFixed16BE(const uint8_t* in) {
  return static_cast<uint16_t>((in[0] << 8) | in[1]);
}

}  // namespace qdx
