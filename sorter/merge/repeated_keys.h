// The entries that a unique sort leaves out (RunSettings::Unique): those whose key is
// that of the entry before them in the merge's order. Both orders keep equal keys in
// input order, so the entry written of each run of equal keys is its first in the input.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/key_entry.h"

namespace qdx {

class RepeatedKeys {
 public:
  // True when the key of `entry` is that of the entry last given here; otherwise
  // `entry`'s key is kept as the last one, since the entry itself may not outlive the
  // call.
  bool Repeats(const uint8_t* entry) {
    const uint8_t length = EntryKeyLength(entry);
    const uint8_t* key = entry + KeyEntryKeyOffset;
    if (any_ && length == length_ && std::memcmp(key, key_, length) == 0) return true;
    any_ = true;
    length_ = length;
    std::memcpy(key_, key, length);
    return false;
  }
  // The next entry given starts a run of its own.
  void Forget() { any_ = false; }

 private:
  bool any_ = false;
  uint8_t length_ = 0;
  uint8_t key_[LargestEntrySize - KeyEntryOverhead];
};

}  // namespace qdx
