#include "platform/bulk_memory.h"

#include <sys/mman.h>

namespace qdx {

void BulkMemoryRelease::operator()(char* block) const {
  if (block != nullptr) munmap(block, Size);
}

BulkMemory AllocateBulkMemory(size_t size) {
  if (size == 0) return BulkMemory(nullptr, BulkMemoryRelease{0});
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return BulkMemory(nullptr, BulkMemoryRelease{0});
#ifdef MADV_HUGEPAGE
  // Only advice: where the system has no large pages the block works as it is.
  madvise(block, size, MADV_HUGEPAGE);
#endif
  return BulkMemory(static_cast<char*>(block), BulkMemoryRelease{size});
}

}  // namespace qdx
