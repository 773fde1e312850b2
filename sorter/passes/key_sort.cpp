#include "sorter/passes/key_sort.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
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

inline bool SamePacking(const SortReference& first, const SortReference& second) {
  return first.Prefix == second.Prefix && first.Prefix2 == second.Prefix2;
}

// Sorts [first, last) by their packings, then each run of tied packings by its entries:
// the entries a run needs are asked for together, before any is read, where comparing
// them as the ties come up would wait for each in turn.
template <KeyDirection Direction>
void ComparisonSort(SortReference* first, SortReference* last, EntryPlaces places) {
  constexpr bool ascending = Direction == KeyDirection::Ascending;
  std::sort(first, last, [](const SortReference& a, const SortReference& b) {
    if (a.Prefix != b.Prefix) return ascending ? a.Prefix < b.Prefix : a.Prefix > b.Prefix;
    return ascending ? a.Prefix2 < b.Prefix2 : a.Prefix2 > b.Prefix2;
  });
  bool tied = false;
  for (const SortReference* reference = first; reference + 1 < last; ++reference) {
    if (!SamePacking(reference[0], reference[1])) continue;
    tied = true;
    __builtin_prefetch(places(reference[0].Entry) + KeyEntryKeyOffset + PackedBytes);
    __builtin_prefetch(places(reference[1].Entry) + KeyEntryKeyOffset + PackedBytes);
  }
  if (!tied) return;
  for (SortReference* run = first; run < last;) {
    SortReference* end = run + 1;
    while (end < last && SamePacking(*run, *end)) ++end;
    if (end - run > 1) {
      std::sort(run, end, [places](const SortReference& a, const SortReference& b) {
        return ascending ? TiedPrecedes(a.Entry, b.Entry, places) : TiedPrecedesDescending(a.Entry, b.Entry, places);
      });
    }
    run = end;
  }
}

// The byte whose bucket comes `place`-th (0 = first) in the order `Direction`.
template <KeyDirection Direction>
constexpr size_t BucketByte(size_t place) {
  return Direction == KeyDirection::Ascending ? place : 255 - place;
}

// Up to this many references are cut into buckets through a copy on the stack (32 KiB).
constexpr size_t ScatteredFewest = 2048;

// Cuts [first, last), whose references agree in packed bytes 0..digit-1, into buckets
// by the first packed byte from `digit` on that not all of them share, in place (each
// reference is swapped straight into its bucket), the buckets laid out in the order
// `Direction`; returns that byte's number and leaves the buckets' counts in `counts`.
// PackedBytes, with nothing moved, when they agree in all 12, or at once when there are
// fewer than `fewest`.
template <KeyDirection Direction>
size_t PartitionByLeadingByte(SortReference* first, SortReference* last, size_t digit, size_t fewest,
                              std::array<size_t, 256>& counts) {
  const size_t count = static_cast<size_t>(last - first);
  if (count < fewest) return PackedBytes;
  for (; digit < PackedBytes; ++digit) {
    counts.fill(0);
    for (const SortReference* reference = first; reference != last; ++reference) {
      ++counts[PackedByte(*reference, digit)];
    }
    if (counts[PackedByte(*first, digit)] == count) continue;  // all share this byte
    // Bucket b holds [next[b], ends[b]); next[b] is its first place not yet filled.
    std::array<size_t, 256> next, ends;
    size_t start = 0;
    for (size_t place = 0; place < 256; ++place) {
      const size_t byte = BucketByte<Direction>(place);
      next[byte] = start, start += counts[byte], ends[byte] = start;
    }
    if (count <= ScatteredFewest) {
      // Few enough to go through a copy on the stack, which is faster than the swaps.
      // Raw room: references made there would each be set to zero first.
      alignas(SortReference) unsigned char room[ScatteredFewest * sizeof(SortReference)];
      auto* copy = reinterpret_cast<SortReference*>(room);
      std::memcpy(room, first, count * sizeof(SortReference));
      for (size_t k = 0; k < count; ++k) first[next[PackedByte(copy[k], digit)]++] = copy[k];
      return digit;
    }
    for (size_t place = 0; place < 256; ++place) {
      const size_t byte = BucketByte<Direction>(place);
      while (next[byte] < ends[byte]) {
        SortReference moving = first[next[byte]];
        for (size_t home = PackedByte(moving, digit); home != byte; home = PackedByte(moving, digit)) {
          std::swap(moving, first[next[home]++]);
        }
        first[next[byte]++] = moving;
      }
    }
    return digit;
  }
  return PackedBytes;
}

// Packs into each reference of [first, last) the 12 key bytes from `offset` on, in
// place of those it holds. False, with nothing changed, when no key of them is longer
// than offset + PackedBytes: their packings, equal, then tell nothing more.
bool PackFurther(SortReference* first, SortReference* last, EntryPlaces places, size_t offset) {
  bool longer = false;
  for (const SortReference* reference = first; reference != last && !longer; ++reference) {
    longer = EntryKeyLength(places(reference->Entry)) > offset + PackedBytes;
  }
  if (!longer) return false;
  for (SortReference* reference = first; reference != last; ++reference) {
    const uint8_t* entry = places(reference->Entry);
    const uint8_t* key = entry + KeyEntryKeyOffset;
    const size_t length = EntryKeyLength(entry);
    reference->Prefix = PackKeyWord(key, length, offset);
    reference->Prefix2 = static_cast<uint32_t>(PackKeyWord(key, length, offset + PrefixBytes) >> 32);
  }
  return true;
}

// Sorts [first, last), whose references agree in their key bytes before `offset` and
// in packed bytes 0..digit-1 of the 12 from `offset` on that they hold, on byte `digit`
// and on, by a most significant digit first radix sort in place; a bucket
// whose 12 packed bytes all agree is packed again from the next 12 bytes of its keys
// and sorted on, and buckets short of RadixCutoff, and those whose keys end there, are
// finished by the one comparison. The packings left in the references are of no use
// after the sort, which alone reads them.
template <KeyDirection Direction>
void RadixSort(SortReference* first, SortReference* last, size_t digit, EntryPlaces places,
               size_t offset = 0) {
  std::array<size_t, 256> counts;
  const size_t count = static_cast<size_t>(last - first);
  if (count < RadixCutoff) return ComparisonSort<Direction>(first, last, places);
  digit = PartitionByLeadingByte<Direction>(first, last, digit, RadixCutoff, counts);
  if (digit == PackedBytes) {
    if (PackFurther(first, last, places, offset + PackedBytes)) {
      return RadixSort<Direction>(first, last, 0, places, offset + PackedBytes);
    }
    return ComparisonSort<Direction>(first, last, places);
  }
  size_t bucketStart = 0;
  for (size_t place = 0; place < 256; ++place) {
    const size_t bucket = counts[BucketByte<Direction>(place)];
    if (bucket > 1) {
      RadixSort<Direction>(first + bucketStart, first + bucketStart + bucket, digit + 1, places, offset);
    }
    bucketStart += bucket;
  }
}

// Below this many references a sort is not shared among the pool's threads.
constexpr size_t SharedSortFewest = 4096;
// The pieces a shared sort is cut into.
constexpr size_t SharedSortPieces = 8;

// RadixSort of [first, last) from byte 0, its buckets after the first cut sorted as
// tasks of `pool`, in pieces of about equal size. Memory refused for the tasks leaves
// the pieces not sorted to this thread.
template <KeyDirection Direction>
void SharedRadixSort(SortReference* first, SortReference* last, EntryPlaces places, TaskPool& pool) {
  const size_t count = static_cast<size_t>(last - first);
  std::array<size_t, 256> counts;
  const size_t digit = PartitionByLeadingByte<Direction>(first, last, 0, SharedSortFewest, counts);
  if (digit == PackedBytes) return RadixSort<Direction>(first, last, 0, places);
  // Piece k sorts the buckets that begin in [starts[k], starts[k + 1]).
  std::array<size_t, SharedSortPieces + 1> starts{};
  size_t pieces = 0, bucketStart = 0;
  for (size_t place = 0; place < 256; ++place) {
    if (bucketStart >= pieces * count / SharedSortPieces && pieces < SharedSortPieces) starts[pieces++] = bucketStart;
    bucketStart += counts[BucketByte<Direction>(place)];
  }
  starts[pieces] = count;
  auto sortPiece = [&](size_t piece) {
    size_t start = 0;
    for (size_t place = 0; place < 256; ++place) {
      const size_t bucket = counts[BucketByte<Direction>(place)];
      if (start >= starts[piece] && start < starts[piece + 1] && bucket > 1) {
        RadixSort<Direction>(first + start, first + start + bucket, digit + 1, places);
      }
      start += bucket;
    }
  };
  try {
    pool.ShareEach(pieces, sortPiece);
  } catch (const std::bad_alloc&) {
    // Pieces sorted already are sorted again, which leaves them as they are.
    for (size_t piece = 0; piece < pieces; ++piece) sortPiece(piece);
  }
}

}  // namespace

bool TiedPrecedes(uint32_t firstEntry, uint32_t secondEntry, EntryPlaces places) {
  return CompareKeyEntriesAfter(places(firstEntry), places(secondEntry), PackedBytes) < 0;
}

bool TiedPrecedesDescending(uint32_t firstEntry, uint32_t secondEntry, EntryPlaces places) {
  return CompareEntriesAfter<KeyDirection::Descending>(places(firstEntry), places(secondEntry),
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

namespace {

// The references of the `count` entries whose starts are `starts`, with `packed` their
// keys' packed starts, appended to the KeyArray: entry k named `first` + starts[k] -
// starts[0].
void AppendReferences(SortState& state, const uint32_t* starts, const PackedKey* packed, size_t count,
                      uint32_t first) {
  const size_t references = state.KeyArray.size();
  state.KeyArray.resize(references + count);
  SortReference* reference = state.KeyArray.data() + references;
  const uint32_t shift = first - starts[0];  // modulo 2^32, as the names are
  for (size_t k = 0; k < count; ++k) {
    reference[k].Prefix = packed[k].Prefix;
    reference[k].Entry = starts[k] + shift;
    reference[k].Prefix2 = packed[k].Prefix2;
  }
}

}  // namespace

void StoreKeyEntries(SortState& state, const uint8_t* first, const uint32_t* starts, const PackedKey* packed,
                     size_t count) {
  if (count == 0) return;
  const uint32_t start = state.KeyMemoryUsed;
  const uint32_t size = starts[count] - starts[0];
  std::memcpy(state.KeyMemory + start, first, size);
  AppendReferences(state, starts, packed, count, start);
  state.KeyMemoryUsed = start + size;
}

bool StoreKeySpan(SortState& state, const uint8_t* first, const uint32_t* starts, const PackedKey* packed,
                  size_t count, std::shared_ptr<const void> holder) {
  if (count == 0) return true;
  PassSpans& spans = state.Spans;
  const uint32_t size = starts[count] - starts[0];
  if ((spans.Empty() && state.KeyMemoryUsed > 0) || spans.Starts.size() >= MostSpans || size > LargestSpanBytes) {
    return false;
  }
  const auto span = static_cast<uint32_t>(spans.Starts.size());
  spans.Starts.push_back(first);
  spans.Offsets.push_back(state.KeyMemoryUsed);
  if (spans.Holders.empty() || spans.Holders.back() != holder) spans.Holders.push_back(std::move(holder));
  AppendReferences(state, starts, packed, count, span << SpanOffsetBits);
  state.KeyMemoryUsed += size;
  return true;
}

void GatherSpans(SortState& state) {
  PassSpans& spans = state.Spans;
  if (spans.Empty()) return;
  for (size_t span = 0; span < spans.Starts.size(); ++span) {
    const uint32_t end = span + 1 < spans.Offsets.size() ? spans.Offsets[span + 1] : state.KeyMemoryUsed;
    std::memcpy(state.KeyMemory + spans.Offsets[span], spans.Starts[span], end - spans.Offsets[span]);
  }
  for (SortReference& reference : state.KeyArray) {
    reference.Entry = spans.Offsets[reference.Entry >> SpanOffsetBits] + (reference.Entry & (LargestSpanBytes - 1));
  }
  spans.Clear();
}

int16_t ShellSortScans(size_t keys) {
  int16_t scans = 0;
  for (size_t power = 2; power <= keys; power *= 2) ++scans;
  return scans;
}

void SortReferences(SortReference* first, SortReference* last, EntryPlaces places, KeyDirection direction,
                    TaskPool* pool) {
  if (first == last) return;
  const bool ascending = direction == KeyDirection::Ascending;
  if (pool != nullptr && pool->Threads() > 1) {
    if (ascending) return SharedRadixSort<KeyDirection::Ascending>(first, last, places, *pool);
    return SharedRadixSort<KeyDirection::Descending>(first, last, places, *pool);
  }
  if (ascending) {
    RadixSort<KeyDirection::Ascending>(first, last, 0, places);
  } else {
    RadixSort<KeyDirection::Descending>(first, last, 0, places);
  }
}

void ShowSortScans(Console& console, size_t keys) {
  console.Write("Key array scan ");
  console.StartCounter();
  const int16_t scans = ShellSortScans(keys);
  for (int16_t scan = 1; scan <= scans; ++scan) console.SetCounter(scan);
  console.EndLine();
}

void SortKeyArray(Console& console, SortState& state, TaskPool* pool) {
  SortReference* first = state.KeyArray.data();
  SortReferences(first, first + state.KeyArray.size(), state.Places(), state.Direction, pool);
  ShowSortScans(console, state.KeyArray.size());
}

}  // namespace qdx
