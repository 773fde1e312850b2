// The KeyEntry and KeyOrder. A KeyEntry is the unit that is stored, sorted, spilled,
// merged and written by /KEYS: the RecordLocation (4 bytes, low byte first), the key
// length n (1 byte) and the n key bytes, with nothing between entries. KeyOrder
// compares the keys as unsigned bytes, a key that is a prefix of another first, and
// identical keys by the smaller RecordLocation, so no two entries of one input tie.
// Fast paths may compare packed key words first; on a tie they fall back to
// CompareKeyEntriesAfter, which decides by the rest of the key, the length and then
// the location. The descending order (KeyDirection) is defined here beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/coding.h"

namespace qdx {

constexpr size_t KeyEntryKeyOffset = 5;
constexpr int32_t KeyEntryOverhead = static_cast<int32_t>(KeyEntryKeyOffset);
constexpr int32_t LargestEntrySize = KeyEntryOverhead + 255;
// The RecordLocation is four bytes, signed: no stored record may begin past this byte.
constexpr int64_t LargestRecordLocation = 2147483647;

// A decoded KeyEntry: a view of the bytes it was decoded from.
struct KeyEntry {
  int32_t Location = 0;  // the RecordLocation
  std::string_view Key;

  size_t Size() const { return KeyEntryKeyOffset + Key.size(); }
};

inline int32_t EntryLocation(const uint8_t* entry) {
  return static_cast<int32_t>(DecodeFixed32LE(entry));
}
inline uint8_t EntryKeyLength(const uint8_t* entry) { return entry[4]; }
inline size_t EntrySize(const uint8_t* entry) { return KeyEntryKeyOffset + entry[4]; }

// Writes the entry (location, the `length` bytes at `key`) at `out`, which has room for
// length + 5 bytes; returns the entry's size.
inline size_t EncodeKeyEntry(uint8_t* out, int32_t location, const uint8_t* key, uint8_t length) {
  PutFixed32LE(out, static_cast<uint32_t>(location));
  out[4] = length;
  std::memcpy(out + KeyEntryKeyOffset, key, length);
  return KeyEntryKeyOffset + length;
}

// Decodes the entry at the start of the `available` bytes at `bytes`. False, leaving
// `entry` as it was, when they hold less than a whole entry: a cut entry is refused.
inline bool DecodeKeyEntry(const uint8_t* bytes, size_t available, KeyEntry& entry) {
  if (available < KeyEntryKeyOffset || available < EntrySize(bytes)) return false;
  entry.Location = EntryLocation(bytes);
  entry.Key = std::string_view(reinterpret_cast<const char*>(bytes + KeyEntryKeyOffset),
                               EntryKeyLength(bytes));
  return true;
}

// A record's carried part: what the passes keep of a kept record beside its KeyEntry
// when the merge is to write the record without reading the input: the record's
// location (8 bytes, low byte first, any offset in the input), the length t of its
// text (4 bytes) and the t bytes of its text, its whole line before the line end. A
// run file that carries the records' text holds each KeyEntry followed by its carried
// part; the entry's 4-byte location then holds the record's number among the kept
// records, in input order, which orders equal keys as their locations do.
constexpr size_t CarriedPartHeader = 12;

// Writes the part's location and text length at `out`; its `length` bytes of text go
// right after them, CarriedPartHeader bytes on.
inline void EncodeCarriedPartHeader(uint8_t* out, uint64_t location, uint32_t length) {
  PutFixed64LE(out, location);
  PutFixed32LE(out + 8, length);
}
inline uint64_t CarriedLocation(const uint8_t* part) { return DecodeFixed64LE(part); }
inline uint32_t CarriedTextLength(const uint8_t* part) { return DecodeFixed32LE(part + 8); }
inline const char* CarriedText(const uint8_t* part) {
  return reinterpret_cast<const char*>(part + CarriedPartHeader);
}
inline size_t CarriedPartSize(const uint8_t* part) { return CarriedPartHeader + CarriedTextLength(part); }

// The size of the entry at `entry` in a run file, with its carried part when the run
// carries text.
inline size_t RunEntrySize(const uint8_t* entry, bool carriesText) {
  const size_t size = EntrySize(entry);
  return carriesText ? size + CarriedPartSize(entry + size) : size;
}

// The size of the run entry at `entry` as far as the `available` bytes there tell it:
// its whole size once they hold its length fields, else a size that reaches them. A
// reader refills until it holds that many bytes, then asks again.
inline size_t RunEntrySizeWithin(const uint8_t* entry, size_t available, bool carriesText) {
  if (available < KeyEntryKeyOffset) return KeyEntryKeyOffset;
  const size_t size = EntrySize(entry);
  if (!carriesText) return size;
  if (available < size + CarriedPartHeader) return size + CarriedPartHeader;
  return size + CarriedPartSize(entry + size);
}

// Eight bytes as one number, the first byte highest, so that numbers order as the bytes.
inline uint64_t LoadKeyWord(const uint8_t* bytes) {
  uint64_t word = 0;
  for (size_t i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  return word;
}

// Key bytes `from` to `from` + 7 as by LoadKeyWord, those past the key's `length` as 0.
// Never reads past the key. Packed words of two keys that are equal say only that the
// keys agree in those of the bytes that both have.
inline uint64_t PackKeyWord(const uint8_t* key, size_t length, size_t from) {
  if (from + 8 <= length) return LoadKeyWord(key + from);
  uint64_t word = 0;
  for (size_t i = from; i < from + 8; ++i) word = (word << 8) | (i < length ? key[i] : 0);
  return word;
}

// The first 12 bytes of a key, packed high byte first and padded with 0: enough to
// order most pairs of keys without reading their bytes. Equal packings say only that
// the keys agree in their first min(lengths, 12) bytes.
struct PackedKey {
  uint64_t Prefix = 0;   // key bytes 0-7
  uint32_t Prefix2 = 0;  // key bytes 8-11
};

constexpr size_t PrefixBytes = 8;
constexpr size_t PackedBytes = 12;  // PackedKey: Prefix and Prefix2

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

// The keys alone of two whole entries whose keys agree in their first min(lengths,
// `skipped`) bytes: their bytes after the skipped ones, then a key that is a prefix of
// the other first. Negative, 0 (equal keys) or positive.
inline int CompareEntryKeysAfter(const uint8_t* first, const uint8_t* second, size_t skipped) {
  size_t firstLength = EntryKeyLength(first), secondLength = EntryKeyLength(second);
  size_t common = firstLength < secondLength ? firstLength : secondLength;
  if (common > skipped) {
    int order = CompareKeyBytes(first + KeyEntryKeyOffset + skipped,
                                second + KeyEntryKeyOffset + skipped, common - skipped);
    if (order != 0) return order;
  }
  if (firstLength != secondLength) return firstLength < secondLength ? -1 : 1;
  return 0;
}

// The two orders that entries are sorted, merged and written in. Ascending is KeyOrder.
// Descending puts the keys the other way round, a key that is a prefix of another after
// it, and keeps equal keys by the smaller RecordLocation, as a stable sort in reverse
// does: it is not KeyOrder turned round, nor KeyOrder of complemented key bytes.
enum class KeyDirection : uint8_t { Ascending, Descending };

// The order `Direction` of two whole entries whose keys agree in their first
// min(lengths, `skipped`) bytes: negative, 0 or positive; 0 only for equal keys and
// equal locations.
template <KeyDirection Direction>
inline int CompareEntriesAfter(const uint8_t* first, const uint8_t* second, size_t skipped) {
  int order = CompareEntryKeysAfter(first, second, skipped);
  if (order != 0) return Direction == KeyDirection::Ascending ? order : -order;
  uint32_t firstLocation = DecodeFixed32LE(first), secondLocation = DecodeFixed32LE(second);
  if (firstLocation != secondLocation) return firstLocation < secondLocation ? -1 : 1;
  return 0;
}

// KeyOrder of two whole entries whose keys agree in their first min(lengths, `skipped`)
// bytes (0 for any two entries): negative, 0 or positive. Only the key bytes after the
// skipped ones are read; 0 only for entries of equal keys and equal locations.
inline int CompareKeyEntriesAfter(const uint8_t* first, const uint8_t* second, size_t skipped) {
  return CompareEntriesAfter<KeyDirection::Ascending>(first, second, skipped);
}

// KeyOrder of two whole entries: negative, 0 or positive.
inline int CompareKeyEntries(const uint8_t* first, const uint8_t* second) {
  return CompareKeyEntriesAfter(first, second, 0);
}

// The order `direction` of two whole entries, for the places that compare a few
// entries: negative, 0 or positive.
inline int CompareEntriesIn(KeyDirection direction, const uint8_t* first, const uint8_t* second) {
  return direction == KeyDirection::Ascending ? CompareEntriesAfter<KeyDirection::Ascending>(first, second, 0)
                                              : CompareEntriesAfter<KeyDirection::Descending>(first, second, 0);
}

// KeyOrder as a strict weak order over pointers to whole entries.
struct KeyOrder {
  bool operator()(const uint8_t* first, const uint8_t* second) const {
    return CompareKeyEntries(first, second) < 0;
  }
};

// The order `Direction` as a strict weak order over pointers to whole entries.
struct EntryOrder {
  KeyDirection Direction = KeyDirection::Ascending;
  bool operator()(const uint8_t* first, const uint8_t* second) const {
    return CompareEntriesIn(Direction, first, second) < 0;
  }
};

}  // namespace qdx
