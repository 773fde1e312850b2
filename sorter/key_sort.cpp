#include "sorter/key_sort.h"

#include <algorithm>
#include <cstring>

namespace qdx {

namespace {

// The order of two tied references, read from their KeyEntries. Within one pass the
// entries lie in the KeyMemory in input order, so their offsets order identical keys
// as their RecordLocations do. Out of line: it is the rare path of the hot loop.
// Takes the offsets by value, so that the hot loop keeps its references in registers.
[[gnu::noinline]] bool TiedPrecedes(uint32_t firstEntry, uint32_t secondEntry,
                                    const uint8_t* keyMemory) {
  int order = CompareKeysAfter(keyMemory + firstEntry, keyMemory + secondEntry, PackedBytes);
  return order != 0 ? order < 0 : firstEntry < secondEntry;
}

// True when the entry of `first` comes before that of `second` in KeyOrder. This is the
// sorter's hot loop: the packed prefixes decide most pairs without touching the
// KeyMemory.
inline bool PrecedesInKeyOrder(const SortReference& first, const SortReference& second,
                               const uint8_t* keyMemory) {
  if (first.Prefix == second.Prefix && first.Prefix2 == second.Prefix2) [[unlikely]] {
    return TiedPrecedes(first.Entry, second.Entry, keyMemory);
  }
  if (first.Prefix != second.Prefix) return first.Prefix < second.Prefix;
  return first.Prefix2 < second.Prefix2;
}

}  // namespace

SortReference MakeSortReference(const uint8_t* keyMemory, uint32_t entry) {
  const uint8_t* bytes = keyMemory + entry;
  PackedKey packed = PackKey(bytes + KeyEntryKeyOffset, EntryKeyLength(bytes));
  SortReference reference;
  reference.Prefix = packed.Prefix;
  reference.Entry = entry;
  reference.Prefix2 = packed.Prefix2;
  return reference;
}

void StoreKeyEntry(SortState& state, int32_t location, const InternalKey& key) {
  uint8_t* entry = state.KeyMemory + state.KeyMemoryUsed;
  PutFixed32LE(entry, static_cast<uint32_t>(location));
  entry[4] = key.length;
  std::memcpy(entry + KeyEntryKeyOffset, key.bytes, key.length);
  state.KeyArray.push_back(MakeSortReference(state.KeyMemory, state.KeyMemoryUsed));
  state.KeyMemoryUsed += static_cast<uint32_t>(KeyEntryKeyOffset + key.length);
}

void SortKeyArray(Console& console, SortState& state) {
  console.Write("Key array scan ");
  console.StartCounter();
  SortReference* keys = state.KeyArray.data();
  const uint8_t* keyMemory = state.KeyMemory;
  const int n = static_cast<int>(std::min<size_t>(state.KeysInPass, state.KeyArray.size()));
  int gap = 1;
  while (gap <= n) gap *= 2;
  gap = gap / 2 - 1;
  int16_t scanNumber = 0;
  while (gap > 0) {
    ++scanNumber;
    console.SetCounter(scanNumber);
    // The exchanges of each comparison chain are done as one insertion: the moving
    // reference is held aside until its place is found, with the same result.
    for (int i = 0; i < n - gap; ++i) {
      SortReference moving = keys[i + gap];
      int j = i;
      while (j >= 0 && PrecedesInKeyOrder(moving, keys[j], keyMemory)) {
        keys[j + gap] = keys[j];
        j -= gap;
      }
      keys[j + gap] = moving;
    }
    gap /= 2;
  }
  console.EndLine();
}

}  // namespace qdx
