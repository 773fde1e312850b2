#include "sorter/key_sort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qdx {
namespace {

// Below this many references a bucket is finished by comparisons: a further radix step
// would cost more in its histogram than it saves.
constexpr size_t RadixCutoff = 64;

// Byte `digit` (0 = first) of the key start packed in `reference`.
inline uint8_t PackedByte(const SortReference& reference, size_t digit) {
  if (digit < PrefixBytes) return static_cast<uint8_t>(reference.Prefix >> (56 - 8 * digit));
  return static_cast<uint8_t>(reference.Prefix2 >> (24 - 8 * (digit - PrefixBytes)));
}

void ComparisonSort(SortReference* first, SortReference* last, const uint8_t* keyMemory) {
  std::sort(first, last, [keyMemory](const SortReference& a, const SortReference& b) {
    return PrecedesInKeyOrder(a, b, keyMemory);
  });
}

// Sorts [first, last), whose references agree in packed bytes 0..digit-1, on byte
// `digit` and on, by a most significant digit first radix sort through `scratch` (as
// many references); buckets short of RadixCutoff, and those whose 12 packed bytes all
// agree, are finished by the one comparison.
void RadixSort(SortReference* first, SortReference* last, SortReference* scratch, size_t digit,
               const uint8_t* keyMemory) {
  const size_t count = static_cast<size_t>(last - first);
  std::array<size_t, 256> counts;
  for (;; ++digit) {
    if (count < RadixCutoff || digit == PackedBytes) return ComparisonSort(first, last, keyMemory);
    counts.fill(0);
    for (const SortReference* reference = first; reference != last; ++reference) {
      ++counts[PackedByte(*reference, digit)];
    }
    if (counts[PackedByte(*first, digit)] != count) break;  // else all share this byte
  }
  std::array<size_t, 256> starts;
  size_t start = 0;
  for (size_t byte = 0; byte < 256; ++byte) starts[byte] = start, start += counts[byte];
  for (const SortReference* reference = first; reference != last; ++reference) {
    scratch[starts[PackedByte(*reference, digit)]++] = *reference;
  }
  std::memcpy(first, scratch, count * sizeof(SortReference));
  size_t bucketStart = 0;
  for (size_t byte = 0; byte < 256; ++byte) {
    if (counts[byte] > 1) {
      RadixSort(first + bucketStart, first + bucketStart + counts[byte], scratch + bucketStart,
                digit + 1, keyMemory);
    }
    bucketStart += counts[byte];
  }
}

}  // namespace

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

void SortReferences(SortReference* first, SortReference* last, const uint8_t* keyMemory) {
  thread_local std::vector<SortReference> scratch;
  scratch.resize(static_cast<size_t>(last - first));
  if (first != last) RadixSort(first, last, scratch.data(), 0, keyMemory);
}

void SortKeyArray(Console& console, SortState& state) {
  console.Write("Key array scan ");
  console.StartCounter();
  SortReferences(state.KeyArray.data(), state.KeyArray.data() + state.KeyArray.size(),
                 state.KeyMemory);
  const int16_t scans = ShellSortScans(state.KeyArray.size());
  for (int16_t scan = 1; scan <= scans; ++scan) console.SetCounter(scan);
  console.EndLine();
}

}  // namespace qdx
