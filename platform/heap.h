// The program's one fixed heap. Everything the programs allocate by size (the
// NodeReservation, the NodeBlock, the KeyArray table, the KeyMemory) comes from it, so
// "free memory" is the same measure in every program: the bytes not allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace qdx {

constexpr size_t HeapSize = 8388608;

class Heap {
 public:
  explicit Heap(size_t size = HeapSize);
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // A block of exactly `size` bytes (first fit), or null when no free block is large
  // enough. A request of 0 bytes gets a valid, empty block.
  uint8_t* Allocate(size_t size);
  // Gives a block back. Null is ignored.
  void Release(uint8_t* block);
  // Gives back the end of a block, keeping its first `newSize` bytes.
  void Shrink(uint8_t* block, size_t newSize);

  // The sum of all free bytes.
  size_t FreeMemory() const { return size_ - used_; }
  size_t Size() const { return size_; }

 private:
  size_t size_;
  size_t used_ = 0;
  std::unique_ptr<uint8_t[]> storage_;
  std::map<size_t, size_t> blocks_;  // offset -> size of each allocated block
};

}  // namespace qdx
