// The InternalKey: 0 to 255 bytes by which records are ordered.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qdx {

constexpr size_t MaxKeyLength = 255;
constexpr uint8_t KeySeparator = 0x00;

struct InternalKey {
  uint8_t Length = 0;
  uint8_t Bytes[MaxKeyLength];

  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(Bytes), Length);
  }
  void Assign(std::string_view text) {
    Length = static_cast<uint8_t>(text.size() > MaxKeyLength ? MaxKeyLength : text.size());
    std::memcpy(Bytes, text.data(), Length);
  }
};

// What building an InternalKey reports. A key is valid after Ok and Truncated (cut to
// 255 bytes) and after NothingWeighs (empty); after NotLoaded and EmptyText it is left
// as it was.
enum class KeyBuildResult : int16_t {
  Ok = 0,
  NotLoaded = 1,
  EmptyText = 2,
  NothingWeighs = 3,
  Truncated = 4,
};

}  // namespace qdx
