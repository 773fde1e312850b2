#include "sorter/passes/key_sort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "sorter/passes/sort_state.h"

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

template <KeyDirection Direction>
void ComparisonSort(SortReference* first, SortReference* last, const uint8_t* keyMemory) {
  std::sort(first, last, [keyMemory](const SortReference& a, const SortReference& b) {
    return PrecedesInOrder<Direction>(a, b, keyMemory);
  });
}

// The byte whose bucket comes `place`-th (0 = first) in the order `Direction`.
template <KeyDirection Direction>
constexpr size_t BucketByte(size_t place) {
  return Direction == KeyDirection::Ascending ? place : 255 - place;
}

// Cuts [first, last), whose references agree in packed bytes 0..digit-1, into buckets
// by the first packed byte from `digit` on that not all of them share, through
// `scratch` (as many references), the buckets laid out in the order `Direction`;
// returns that byte's number and leaves the buckets' counts in `counts`. PackedBytes,
// with nothing moved, when they agree in all 12, or at once when there are fewer than
// `fewest`.
template <KeyDirection Direction>
size_t PartitionByLeadingByte(SortReference* first, SortReference* last, SortReference* scratch,
                              size_t digit, size_t fewest, std::array<size_t, 256>& counts) {
  const size_t count = static_cast<size_t>(last - first);
  if (count < fewest) return PackedBytes;
  for (; digit < PackedBytes; ++digit) {
    counts.fill(0);
    for (const SortReference* reference = first; reference != last; ++reference) {
      ++counts[PackedByte(*reference, digit)];
    }
    if (counts[PackedByte(*first, digit)] == count) continue;  // all share this byte
    std::array<size_t, 256> starts;
    size_t start = 0;
    for (size_t place = 0; place < 256; ++place) {
      const size_t byte = BucketByte<Direction>(place);
      starts[byte] = start, start += counts[byte];
    }
    for (const SortReference* reference = first; reference != last; ++reference) {
      scratch[starts[PackedByte(*reference, digit)]++] = *reference;
    }
    std::memcpy(first, scratch, count * sizeof(SortReference));
    return digit;
  }
  return PackedBytes;
}

// Packs into each reference of [first, last) the 12 key bytes from `offset` on, in
// place of those it holds. False, with nothing changed, when no key of them is longer
// than offset + PackedBytes: their packings, equal, then tell nothing more.
bool PackFurther(SortReference* first, SortReference* last, const uint8_t* keyMemory, size_t offset) {
  bool longer = false;
  for (const SortReference* reference = first; reference != last && !longer; ++reference) {
    longer = EntryKeyLength(keyMemory + reference->Entry) > offset + PackedBytes;
  }
  if (!longer) return false;
  for (SortReference* reference = first; reference != last; ++reference) {
    const uint8_t* entry = keyMemory + reference->Entry;
    const uint8_t* key = entry + KeyEntryKeyOffset;
    const size_t length = EntryKeyLength(entry);
    reference->Prefix = PackKeyWord(key, length, offset);
    reference->Prefix2 = static_cast<uint32_t>(PackKeyWord(key, length, offset + PrefixBytes) >> 32);
  }
  return true;
}

// Sorts [first, last), whose references agree in their key bytes before `offset` and
// in packed bytes 0..digit-1 of the 12 from `offset` on that they hold, on byte `digit`
// and on, by a most significant digit first radix sort through `scratch`; a bucket
// whose 12 packed bytes all agree is packed again from the next 12 bytes of its keys
// and sorted on, and buckets short of RadixCutoff, and those whose keys end there, are
// finished by the one comparison. The packings left in the references are of no use
// after the sort, which alone reads them.
template <KeyDirection Direction>
void RadixSort(SortReference* first, SortReference* last, SortReference* scratch, size_t digit,
               const uint8_t* keyMemory, size_t offset = 0) {
  std::array<size_t, 256> counts;
  const size_t count = static_cast<size_t>(last - first);
  if (count < RadixCutoff) return ComparisonSort<Direction>(first, last, keyMemory);
  digit = PartitionByLeadingByte<Direction>(first, last, scratch, digit, RadixCutoff, counts);
  if (digit == PackedBytes) {
    if (PackFurther(first, last, keyMemory, offset + PackedBytes)) {
      return RadixSort<Direction>(first, last, scratch, 0, keyMemory, offset + PackedBytes);
    }
    return ComparisonSort<Direction>(first, last, keyMemory);
  }
  size_t bucketStart = 0;
  for (size_t place = 0; place < 256; ++place) {
    const size_t bucket = counts[BucketByte<Direction>(place)];
    if (bucket > 1) {
      RadixSort<Direction>(first + bucketStart, first + bucketStart + bucket, scratch + bucketStart,
                           digit + 1, keyMemory, offset);
    }
    bucketStart += bucket;
  }
}

}  // namespace

bool TiedPrecedes(uint32_t firstEntry, uint32_t secondEntry, const uint8_t* keyMemory) {
  return CompareKeyEntriesAfter(keyMemory + firstEntry, keyMemory + secondEntry, PackedBytes) < 0;
}

bool TiedPrecedesDescending(uint32_t firstEntry, uint32_t secondEntry, const uint8_t* keyMemory) {
  return CompareEntriesAfter<KeyDirection::Descending>(keyMemory + firstEntry, keyMemory + secondEntry,
                                                       PackedBytes) < 0;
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

void StoreKeyEntry(SortState& state, int32_t location, const uint8_t* key, uint8_t length) {
  size_t size = EncodeKeyEntry(state.KeyMemory + state.KeyMemoryUsed, location, key, length);
  state.KeyArray.push_back(MakeSortReference(state.KeyMemory, state.KeyMemoryUsed));
  state.KeyMemoryUsed += static_cast<uint32_t>(size);
}

void StoreKeyEntries(SortState& state, const uint8_t* first, const uint32_t* starts, const PackedKey* packed,
                     size_t count) {
  if (count == 0) return;
  const uint32_t start = state.KeyMemoryUsed;
  const uint32_t size = starts[count] - starts[0];
  std::memcpy(state.KeyMemory + start, first, size);
  const size_t references = state.KeyArray.size();
  state.KeyArray.resize(references + count);
  SortReference* reference = state.KeyArray.data() + references;
  const uint32_t shift = start - starts[0];
  for (size_t k = 0; k < count; ++k) {
    reference[k].Prefix = packed[k].Prefix;
    reference[k].Entry = starts[k] + shift;
    reference[k].Prefix2 = packed[k].Prefix2;
  }
  state.KeyMemoryUsed = start + size;
}

int16_t ShellSortScans(size_t keys) {
  int16_t scans = 0;
  for (size_t power = 2; power <= keys; power *= 2) ++scans;
  return scans;
}

void SortReferences(SortReference* first, SortReference* last, const uint8_t* keyMemory,
                    KeyDirection direction) {
  thread_local std::vector<SortReference> scratch;
  SortReferences(first, last, keyMemory, direction, scratch);
}

void SortReferences(SortReference* first, SortReference* last, const uint8_t* keyMemory,
                    KeyDirection direction, std::vector<SortReference>& scratch) {
  scratch.resize(static_cast<size_t>(last - first));
  if (first == last) return;
  if (direction == KeyDirection::Ascending) {
    RadixSort<KeyDirection::Ascending>(first, last, scratch.data(), 0, keyMemory);
  } else {
    RadixSort<KeyDirection::Descending>(first, last, scratch.data(), 0, keyMemory);
  }
}

void ShowSortScans(Console& console, size_t keys) {
  console.Write("Key array scan ");
  console.StartCounter();
  const int16_t scans = ShellSortScans(keys);
  for (int16_t scan = 1; scan <= scans; ++scan) console.SetCounter(scan);
  console.EndLine();
}

void SortKeyArray(Console& console, SortState& state) {
  SortReference* first = state.KeyArray.data();
  SortReferences(first, first + state.KeyArray.size(), state.KeyMemory, state.Direction);
  ShowSortScans(console, state.KeyArray.size());
}

}  // namespace qdx
