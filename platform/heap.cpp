#include "platform/heap.h"

namespace qdx {

Heap::Heap(size_t size) : size_(size), storage_(new uint8_t[size == 0 ? 1 : size]) {}

uint8_t* Heap::Allocate(size_t size) {
  // Empty blocks take no room and are never tracked.
  if (size == 0) return storage_.get() + size_;
  // First fit: the first gap between allocated blocks, in address order, that holds it.
  size_t gapStart = 0;
  for (const auto& [offset, length] : blocks_) {
    if (offset - gapStart >= size) break;
    gapStart = offset + length;
  }
  if (size_ - gapStart < size) return nullptr;
  blocks_[gapStart] = size;
  used_ += size;
  return storage_.get() + gapStart;
}

void Heap::Release(uint8_t* block) {
  if (block == nullptr) return;
  auto it = blocks_.find(static_cast<size_t>(block - storage_.get()));
  if (it == blocks_.end()) return;
  used_ -= it->second;
  blocks_.erase(it);
}

void Heap::Shrink(uint8_t* block, size_t newSize) {
  if (block == nullptr) return;
  auto it = blocks_.find(static_cast<size_t>(block - storage_.get()));
  if (it == blocks_.end() || newSize >= it->second) return;
  used_ -= it->second - newSize;
  if (newSize == 0) {
    blocks_.erase(it);
  } else {
    it->second = newSize;
  }
}

}  // namespace qdx
