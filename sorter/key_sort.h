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

constexpr size_t PrefixBytes = 8;
constexpr size_t PackedBytes = 12;  // PackedKey: Prefix and Prefix2

// Eight bytes as one number, the first byte highest, so that numbers order as the bytes.
inline uint64_t LoadKeyWord(const uint8_t* bytes) {
  uint64_t word = 0;
  for (size_t i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

// Key bytes `from` to `from` + 7 as by LoadKeyWord, those past the key's `length` as 0.
// Never reads past the key.
inline uint64_t PackKeyWord(const uint8_t* key, size_t length, size_t from) {
  if (from + 8 <= length) return LoadKeyWord(key + from);
  uint64_t word = 0;
  for (size_t i = from; i < from + 8; ++i) word = (word << 8) | (i < length ? key[i] : 0);
  return word;
}

inline PackedKey PackKey(const uint8_t* key, uint8_t length) {
  PackedKey packed;
  packed.Prefix = PackKeyWord(key, length, 0);
  if (length > PrefixBytes) packed.Prefix2 = static_cast<uint32_t>(PackKeyWord(key, length, 8) >> 32);
  return packed;
}

// Compares `count` unsigned bytes: negative, 0 or positive.
inline int CompareKeyBytes(const uint8_t* first, const uint8_t* second, size_t count) {
  for (; count >= 8; count -= 8, first += 8, second += 8) {
    uint64_t a = LoadKeyWord(first), b = LoadKeyWord(second);
    if (a != b) return a < b ? -1 : 1;
  }
  for (; count > 0; --count, ++first, ++second) {
    if (*first != *second) return *first < *second ? -1 : 1;
  }
  return 0;
}

// Compares the keys of two KeyEntries that agree in their first min(lengths, `skipped`)
// bytes, as their packings showed: negative, 0 or positive, in unsigned bytes with a
// prefix first. Only the bytes after the skipped ones are read.
inline int CompareKeysAfter(const uint8_t* firstEntry, const uint8_t* secondEntry, size_t skipped) {
  size_t firstLength = EntryKeyLength(firstEntry), secondLength = EntryKeyLength(secondEntry);
  size_t common = firstLength < secondLength ? firstLength : secondLength;
  if (common > skipped) {
    int order = CompareKeyBytes(firstEntry + KeyEntryKeyOffset + skipped,
                                secondEntry + KeyEntryKeyOffset + skipped, common - skipped);
    if (order != 0) return order;
  }
  return static_cast<int>(firstLength) - static_cast<int>(secondLength);
}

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
