// The sorter's pass state: what the pass loop leaves for the merge.
#pragma once

#include <cstdint>
#include <vector>

#include "phases/file_names.h"

namespace qdx {

// The first 12 bytes of a key, packed high byte first and padded with 0: enough to
// order most pairs of keys without reading their bytes. Equal packings say only that
// the keys agree in their first min(lengths, 12) bytes.
struct PackedKey {
  uint64_t Prefix = 0;   // key bytes 0-7
  uint32_t Prefix2 = 0;  // key bytes 8-11
};

// One reference of the KeyArray: where its KeyEntry lies in the KeyMemory, with the
// packed start of its key, so that most comparisons of the sort never touch the
// KeyMemory. Sixteen bytes, so that four share a cache line and a move is two words.
struct SortReference {
  uint64_t Prefix = 0;   // key bytes 0-7, as in PackedKey
  uint32_t Entry = 0;    // offset of the KeyEntry in the KeyMemory
  uint32_t Prefix2 = 0;  // key bytes 8-11, as in PackedKey
};
static_assert(sizeof(SortReference) == 16);

struct RunFileInfo {
  UserFileName RunFileName;
  int32_t RunFileSize = 0;
};

struct SortState {
  int16_t PassNumber = 0;
  uint16_t KeysInPass = 0;
  int16_t RunCount = 0;
  int32_t RecordsRead = 0;
  int32_t KeyMemorySize = 0;

  // The heap block that accounts for the KeyArray's table and the sorter's working
  // storage (SorterMemoryReserve bytes). The references themselves, with their key
  // prefixes, are held in KeyArray, outside the heap.
  uint8_t* ReservedTable = nullptr;
  // KeyMemorySize bytes from the heap: the current pass's KeyEntries back to back, in
  // input order. Released by the merge.
  uint8_t* KeyMemory = nullptr;
  uint32_t KeyMemoryUsed = 0;              // the place of the next entry
  std::vector<SortReference> KeyArray;     // KeysInPass references of the current pass

  std::vector<RunFileInfo> Runs;  // passes 1..RunCount
};

}  // namespace qdx
