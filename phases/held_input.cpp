#include "phases/held_input.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/key_entry.h"

namespace qdx {

uint64_t LargestHeldInput(Machine& machine) {
  const std::optional<std::string> value = machine.Variable(std::string(HeldInputVariable));
  if (!value || value->empty()) return LargestInputImage;
  uint64_t bytes = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), bytes);
  if (error != std::errc() || end != value->data() + value->size()) return LargestInputImage;
  return bytes;
}

bool HoldsInput(uint64_t size, uint64_t largest) {
  return size > 0 && size <= std::min<uint64_t>(largest, uint64_t{LargestRecordLocation} + 1);
}

uint64_t CarriedTextBytesAtMost(uint64_t size, uint64_t largest) {
  return HoldsInput(size, largest) ? 0 : size;
}

}  // namespace qdx
