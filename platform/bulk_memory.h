// Large blocks of memory outside the program's heap, for bytes the programs hold whole
// (the input read into memory). The system is asked for them directly, in its ordinary
// pages: asking for large ones lets it stop to compact its memory when a block is first
// filled, which was seen to cost more than the page faults it saves.
#pragma once

#include <cstddef>
#include <memory>

namespace qdx {

struct BulkMemoryRelease {
  size_t Size = 0;
  void operator()(char* block) const;
};
using BulkMemory = std::unique_ptr<char[], BulkMemoryRelease>;

// A block of `size` bytes, or null when the system refuses it.
BulkMemory AllocateBulkMemory(size_t size);

// Asks the system to give the first `size` bytes of `block` their pages now, in one call,
// rather than one fault at a time as they are first written: far cheaper for memory that
// is about to be filled while other threads fault too. A system that cannot leaves them
// to come in as they are written.
void PrefaultBulkMemory(char* block, size_t size);

}  // namespace qdx
