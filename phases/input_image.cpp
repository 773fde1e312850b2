#include "phases/input_image.h"

#include <algorithm>

namespace qdx {

namespace {

constexpr size_t LoadChunk = 16 * 1024 * 1024;

}  // namespace

bool InputImage::Load(File& input, uint64_t size, uint64_t largest) {
  bytes_.reset();
  size_ = 0;
  if (size == 0 || size > largest) return false;
  BulkMemory bytes = AllocateBulkMemory(static_cast<size_t>(size));
  if (!bytes) return false;
  for (uint64_t done = 0; done < size;) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(LoadChunk, size - done));
    size_t moved = 0;
    if (input.ReadAt(done, bytes.get() + done, wanted, moved) != 0 || moved < wanted) return false;
    done += moved;
  }
  bytes_ = std::move(bytes);
  size_ = static_cast<size_t>(size);
  return true;
}

}  // namespace qdx
