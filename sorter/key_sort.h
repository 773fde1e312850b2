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
constexpr size_t PackedBytes = 2 * PrefixBytes;

// Eight bytes as one number, the first byte highest, so that numbers order as the bytes.
inline uint64_t LoadKeyWord(const uint8_t* bytes) {
  uint64_t word = 0;
  for (size_t i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

// Up to 8 bytes packed by LoadKeyWord, padded with 0.
inline uint64_t PackPrefix(const uint8_t* bytes, size_t length) {
  if (length >= PrefixBytes) return LoadKeyWord(bytes);
  uint64_t word = 0;
  for (size_t i = 0; i < PrefixBytes; ++i) word = (word << 8) | (i < length ? bytes[i] : 0);
  return word;
}

inline PackedKey PackKey(const uint8_t* key, uint8_t length) {
  PackedKey packed;
  packed.Prefix = PackPrefix(key, length);
  if (length > PrefixBytes) packed.Prefix2 = PackPrefix(key + PrefixBytes, length - PrefixBytes);
  packed.Length = length;
  return packed;
}

// Compares `count` unsigned bytes: negative, 0 or positive. Inline, since the keys that
// get here share their first 16 bytes and usually differ soon after.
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

// Compares two keys given packed (PackKey) and as bytes: negative, 0 or positive, in
// unsigned bytes with a prefix first. Equal packings mean that the first
// min(lengths, 16) bytes agree, so only the bytes after them are read.
inline int CompareKeys(uint64_t firstPrefix, uint64_t firstPrefix2, const uint8_t* firstKey,
                       size_t firstLength, uint64_t secondPrefix, uint64_t secondPrefix2,
                       const uint8_t* secondKey, size_t secondLength) {
  if (firstPrefix != secondPrefix) return firstPrefix < secondPrefix ? -1 : 1;
  if (firstPrefix2 != secondPrefix2) return firstPrefix2 < secondPrefix2 ? -1 : 1;
  size_t common = firstLength < secondLength ? firstLength : secondLength;
  if (common > PackedBytes) {
    int order = CompareKeyBytes(firstKey + PackedBytes, secondKey + PackedBytes, common - PackedBytes);
    if (order != 0) return order;
  }
  return static_cast<int>(firstLength) - static_cast<int>(secondLength);
}

inline int CompareKeys(const PackedKey& first, const uint8_t* firstKey, const PackedKey& second,
                       const uint8_t* secondKey) {
  return CompareKeys(first.Prefix, first.Prefix2, firstKey, first.Length, second.Prefix,
                     second.Prefix2, secondKey, second.Length);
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
