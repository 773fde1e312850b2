#include "sorter/key_sort.h"

#include <algorithm>
#include <cstring>

namespace qdx {

namespace {

constexpr size_t PrefixBytes = 8;

// True when the entry of `first` comes before that of `second` in KeyOrder. This is the
// sorter's hot loop: the packed prefixes decide most pairs. When they are equal, the
// first min(lengths, 8) key bytes agree, so only bytes from the ninth on are compared.
// Within one pass the entries lie in the KeyMemory in input order, so their offsets
// order them as their RecordLocations do.
inline bool PrecedesInKeyOrder(const SortReference& first, const SortReference& second,
                               const uint8_t* keyMemory) {
  if (first.Prefix != second.Prefix) return first.Prefix < second.Prefix;
  size_t common = first.Length < second.Length ? first.Length : second.Length;
  if (common > PrefixBytes) {
    int order = std::memcmp(keyMemory + first.Entry + KeyEntryKeyOffset + PrefixBytes,
                            keyMemory + second.Entry + KeyEntryKeyOffset + PrefixBytes,
                            common - PrefixBytes);
    if (order != 0) return order < 0;
  }
  if (first.Length != second.Length) return first.Length < second.Length;
  return first.Entry < second.Entry;
}

}  // namespace

int CompareEntryKeys(const uint8_t* first, const uint8_t* second) {
  size_t firstLength = EntryKeyLength(first);
  size_t secondLength = EntryKeyLength(second);
  size_t common = firstLength < secondLength ? firstLength : secondLength;
  int order = std::memcmp(first + KeyEntryKeyOffset, second + KeyEntryKeyOffset, common);
  if (order != 0) return order;
  return static_cast<int>(firstLength) - static_cast<int>(secondLength);
}

SortReference MakeSortReference(const uint8_t* keyMemory, uint32_t entry) {
  const uint8_t* bytes = keyMemory + entry;
  SortReference reference;
  reference.Entry = entry;
  reference.Length = EntryKeyLength(bytes);
  size_t packed = reference.Length < PrefixBytes ? reference.Length : PrefixBytes;
  for (size_t i = 0; i < PrefixBytes; ++i) {
    uint64_t byte = i < packed ? bytes[KeyEntryKeyOffset + i] : 0;
    reference.Prefix = (reference.Prefix << 8) | byte;
  }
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
