/*
 * Both answers rest on one size test, so an input counted as held carries no text into run files.
 */
#include "phases/held_input.h"

#include <algorithm>

#include "engine/key_entry.h"

namespace qdx {

bool HoldsInput(uint64_t size, uint64_t largest) {
  return size > 0 && size <= std::min<uint64_t>(largest, uint64_t{LargestRecordLocation} + 1);
}

uint64_t CarriedTextBytesAtMost(uint64_t size, uint64_t largest) {
  return HoldsInput(size, largest) ? 0 : size;
}

}  // namespace qdx
