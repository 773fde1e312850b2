// The sort of one pass: the KeyArray's references put into KeyOrder (engine/key_entry.h)
// by their packed key starts, falling back to the entries on a tie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/key_entry.h"
#include "engine/internal_key.h"
#include "platform/console.h"
#include "platform/task_pool.h"

namespace qdx {

struct SortState;

// One reference of the KeyArray: where its KeyEntry lies in the KeyMemory, with the
// packed start of its key, so that most comparisons of the sort never touch the
// KeyMemory. Sixteen bytes, so that four share a cache line and a move is two words.
struct SortReference {
  uint64_t Prefix = 0;   // key bytes 0-7, as in PackedKey
  uint32_t Entry = 0;    // offset of the KeyEntry in the KeyMemory
  uint32_t Prefix2 = 0;  // key bytes 8-11, as in PackedKey
};
static_assert(sizeof(SortReference) == 16);

// A pass's entries can be left where the scan made them, in spans: pieces of the
// scanned chunks, each holding entries back to back. A reference to an entry in a span
// holds the span's number in its Entry's high bits and the entry's offset in the span
// in its SpanOffsetBits low ones.
constexpr unsigned SpanOffsetBits = 20;
constexpr uint32_t LargestSpanBytes = uint32_t{1} << SpanOffsetBits;
constexpr size_t MostSpans = size_t{1} << (32 - SpanOffsetBits);

// Where the entries that a pass's references name lie: in one key memory, each at its
// Entry's offset, or in spans, whose starts are listed.
class EntryPlaces {
 public:
  EntryPlaces(const uint8_t* keyMemory) : keyMemory_(keyMemory) {}  // NOLINT: the common case
  static EntryPlaces InSpans(const uint8_t* const* spanStarts) {
    EntryPlaces places(nullptr);
    places.spanStarts_ = spanStarts;
    return places;
  }
  const uint8_t* operator()(uint32_t entry) const {
    if (spanStarts_ == nullptr) [[likely]] return keyMemory_ + entry;
    return spanStarts_[entry >> SpanOffsetBits] + (entry & (LargestSpanBytes - 1));
  }

 private:
  const uint8_t* keyMemory_;
  const uint8_t* const* spanStarts_ = nullptr;
};

// The KeyOrder of two references whose packings are equal, read from their KeyEntries
// at `places`. Out of line: it is the rare path of the sort's hot loop, and it takes
// the offsets by value so that the loop keeps its references in registers.
[[gnu::noinline]] bool TiedPrecedes(uint32_t firstEntry, uint32_t secondEntry, EntryPlaces places);
// The same in the descending order.
[[gnu::noinline]] bool TiedPrecedesDescending(uint32_t firstEntry, uint32_t secondEntry, EntryPlaces places);

// True when the entry of `first` comes before that of `second` in the order
// `Direction`. This is the sort's hot loop: the packed prefixes decide most pairs
// without touching the KeyMemory. Packings order as their keys do wherever they differ,
// so the descending order is theirs turned round.
template <KeyDirection Direction>
inline bool PrecedesInOrder(const SortReference& first, const SortReference& second, EntryPlaces places) {
  constexpr bool ascending = Direction == KeyDirection::Ascending;
  if (first.Prefix == second.Prefix && first.Prefix2 == second.Prefix2) [[unlikely]] {
    return ascending ? TiedPrecedes(first.Entry, second.Entry, places)
                     : TiedPrecedesDescending(first.Entry, second.Entry, places);
  }
  if (first.Prefix != second.Prefix) return ascending ? first.Prefix < second.Prefix : first.Prefix > second.Prefix;
  return ascending ? first.Prefix2 < second.Prefix2 : first.Prefix2 > second.Prefix2;
}

// True when the entry of `first` comes before that of `second` in KeyOrder.
inline bool PrecedesInKeyOrder(const SortReference& first, const SortReference& second, EntryPlaces places) {
  return PrecedesInOrder<KeyDirection::Ascending>(first, second, places);
}

// The reference to the KeyEntry at `entry` bytes into `keyMemory`.
SortReference MakeSortReference(const uint8_t* keyMemory, uint32_t entry);

// Writes the KeyEntry (location, key) at the next place of the KeyMemory and appends its
// reference to the KeyArray. The caller guarantees that length + 5 bytes remain.
void StoreKeyEntry(SortState& state, int32_t location, const uint8_t* key, uint8_t length);
// The same for the `count` KeyEntries back to back from `first`, in order, entry k
// starting starts[k] - starts[0] bytes after it, with `packed` their keys' packed starts.
void StoreKeyEntries(SortState& state, const uint8_t* first, const uint32_t* starts, const PackedKey* packed,
                     size_t count);

// The same, the entries left at `first` as a span of the pass, which `holder` keeps:
// nothing is copied. False, with nothing stored, when the pass's entries are stored in
// the KeyMemory already, when it has MostSpans spans, or when these entries take more
// than LargestSpanBytes.
bool StoreKeySpan(SortState& state, const uint8_t* first, const uint32_t* starts, const PackedKey* packed,
                  size_t count, std::shared_ptr<const void> holder);
// The entries of the pass's spans stored in the KeyMemory, back to back in input order
// as StoreKeyEntries would have left them, and its references made to name them there.
void GatherSpans(SortState& state);

// The scans of a Shell sort of `keys` references with the gaps 2^k - 1 (the largest
// power of two not above the count, less one, then halved down to 1): one per gap.
int16_t ShellSortScans(size_t keys);

// Puts the references [first, last) into the order `direction` (KeyOrder when
// ascending): a radix sort on the packed key bytes, the one comparison finishing short
// buckets and ties. Neither order ties two entries, so this is the order of every exact
// sort, the Shell sort's included.
// In place, needing no memory but the calling thread's stack; a large sort is shared
// among the threads of `pool`, when given.
void SortReferences(SortReference* first, SortReference* last, EntryPlaces places,
                    KeyDirection direction = KeyDirection::Ascending, TaskPool* pool = nullptr);

// The "Key array scan " counter line of a pass of `keys` references: the scans of the
// Shell sort by ShellSortScans, whose order the sort gives.
void ShowSortScans(Console& console, size_t keys);

// Puts the KeyArray's references into the state's order, showing on the "Key array scan "
// counter line the scans of the Shell sort by ShellSortScans, whose order it gives.
// Only references move.
void SortKeyArray(Console& console, SortState& state, TaskPool* pool = nullptr);

}  // namespace qdx
