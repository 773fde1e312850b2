#include "sorter/key_sort.h"

#include <algorithm>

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

int16_t ShellSortScans(size_t keys) {
  int16_t scans = 0;
  for (size_t power = 2; power <= keys; power *= 2) ++scans;
  return scans;
}

void SortKeyArray(Console& console, SortState& state) {
  console.Write("Key array scan ");
  console.StartCounter();
  const uint8_t* keyMemory = state.KeyMemory;
  // KeyOrder ties no two entries, so every sort gives this one order; an introsort
  // takes about half the comparisons of the Shell sort of the scans the line counts.
  std::sort(state.KeyArray.begin(), state.KeyArray.end(),
            [keyMemory](const SortReference& first, const SortReference& second) {
              return PrecedesInKeyOrder(first, second, keyMemory);
            });
  const int16_t scans = ShellSortScans(state.KeyArray.size());
  for (int16_t scan = 1; scan <= scans; ++scan) console.SetCounter(scan);
  console.EndLine();
}

}  // namespace qdx
