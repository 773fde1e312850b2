// The heads of the merge: the next KeyEntry not yet written of each source that is not
// exhausted, and the choice of the one that comes first in KeyOrder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/key_entry.h"

namespace qdx {

// Heads of different runs meet near one another in key order and so often share a long
// start; the first HeadBytes of the key, packed, tell nearly all of them apart without
// reading an entry.
constexpr size_t HeadWords = 3;
constexpr size_t HeadBytes = 8 * HeadWords;

struct MergeHead {
  uint64_t Words[HeadWords] = {};
  uint32_t Source = 0;  // index into the merge's sources
  const uint8_t* Entry = nullptr;

  void Set(const uint8_t* entry) {
    const uint8_t* key = entry + KeyEntryKeyOffset;
    size_t length = EntryKeyLength(entry);
    for (size_t w = 0; w < HeadWords; ++w) Words[w] = PackKeyWord(key, length, 8 * w);
    Entry = entry;
  }
};

// True when the entry of `first` comes before that of `second` in KeyOrder.
inline bool HeadPrecedes(const MergeHead& first, const MergeHead& second) {
  for (size_t w = 0; w < HeadWords; ++w) {
    if (first.Words[w] != second.Words[w]) return first.Words[w] < second.Words[w];
  }
  return CompareKeyEntriesAfter(first.Entry, second.Entry, HeadBytes) < 0;
}

// The index of the head that comes first in KeyOrder, whatever the order of `heads`;
// `heads` is not empty.
inline size_t SelectHead(const std::vector<MergeHead>& heads) {
  size_t chosen = 0;
  for (size_t k = 1; k < heads.size(); ++k) {
    if (HeadPrecedes(heads[k], heads[chosen])) chosen = k;
  }
  return chosen;
}

}  // namespace qdx
