// The InternalKey: 0 to 255 bytes by which records are ordered.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qdx {

constexpr size_t MaxKeyLength = 255;
constexpr uint8_t KeySeparator = 0x00;

struct InternalKey {
  uint8_t length = 0;
  uint8_t bytes[MaxKeyLength];

  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(bytes), length);
  }
  void Assign(std::string_view text) {
    length = static_cast<uint8_t>(text.size() > MaxKeyLength ? MaxKeyLength : text.size());
    std::memcpy(bytes, text.data(), length);
  }
};

// KeyBuildResult codes.
enum : int16_t {
  KeyBuildOk = 0,
  KeyBuildNotLoaded = 1,
  KeyBuildEmptyText = 2,
  KeyBuildNothingWeighs = 3,
  KeyBuildTruncated = 4,
};

}  // namespace qdx
