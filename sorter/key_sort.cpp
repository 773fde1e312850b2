#include "sorter/key_sort.h"

namespace qdx {

bool TiedPrecedes(uint32_t firstEntry, uint32_t secondEntry, const uint8_t* keyMemory) {
  return CompareKeyEntriesAfter(keyMemory + firstEntry, keyMemory + secondEntry, PackedBytes) < 0;
}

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
  size_t size = EncodeKeyEntry(state.KeyMemory + state.KeyMemoryUsed, location, key.Bytes, key.Length);
  state.KeyArray.push_back(MakeSortReference(state.KeyMemory, state.KeyMemoryUsed));
  state.KeyMemoryUsed += static_cast<uint32_t>(size);
}

void SortKeyArray(Console& console, SortState& state) {
  console.Write("Key array scan ");
  console.StartCounter();
  SortReference* keys = state.KeyArray.data();
  const uint8_t* keyMemory = state.KeyMemory;
  const int n = static_cast<int>(state.KeyArray.size());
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
