// KeyEntries and their order. A KeyEntry is the unit that is stored, sorted, spilled
// and merged: the RecordLocation (4 bytes, low byte first), the key length n (1 byte)
// and the n key bytes. KeyOrder compares the keys as unsigned bytes, a key that is a
// prefix of another first, and identical keys by the smaller RecordLocation.
#pragma once

#include <cstdint>

#include "engine/coding.h"
#include "engine/internal_key.h"
#include "platform/console.h"
#include "sorter/sort_state.h"

namespace qdx {

constexpr size_t KeyEntryKeyOffset = 5;

inline int32_t EntryLocation(const uint8_t* entry) {
  return static_cast<int32_t>(DecodeFixed32LE(entry));
}
inline uint8_t EntryKeyLength(const uint8_t* entry) { return entry[4]; }
inline size_t EntrySize(const uint8_t* entry) { return KeyEntryKeyOffset + entry[4]; }

// Compares the keys of two KeyEntries: negative, 0 or positive. The locations are not
// looked at.
int CompareEntryKeys(const uint8_t* first, const uint8_t* second);

// The reference to the KeyEntry at `entry` bytes into `keyMemory`.
SortReference MakeSortReference(const uint8_t* keyMemory, uint32_t entry);

// Writes the KeyEntry (location, key) at the next place of the KeyMemory and appends its
// reference to the KeyArray. The caller guarantees that key.length + 5 bytes remain.
void StoreKeyEntry(SortState& state, int32_t location, const InternalKey& key);

// Puts the KeyArray's KeysInPass references into KeyOrder by the Shell sort with the
// gaps 2^k - 1 (the largest power of two not above n, less one, then halved down to
// 1), showing the scans on a "Key array scan " counter line. Only references move.
void SortKeyArray(Console& console, SortState& state);

}  // namespace qdx
