/*
 * Takes private anonymous pages straight from the system and hands them out in a unique_ptr whose
 * deleter carries the length that munmap needs.
 */
#include "platform/bulk_memory.h"

#include <sys/mman.h>

namespace qdx {

void BulkMemoryRelease::operator()(char* block) const {
  if (block != nullptr) munmap(block, Size);
}

void PrefaultBulkMemory(char* block, size_t size) {
#ifdef MADV_POPULATE_WRITE
  if (block != nullptr && size > 0) (void)madvise(block, size, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)size;
#endif
}

BulkMemory AllocateBulkMemory(size_t size) {
  // mmap refuses a length of zero, so an empty request yields null, just as a refusal does.
  if (size == 0) return BulkMemory(nullptr, BulkMemoryRelease{0});
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return BulkMemory(nullptr, BulkMemoryRelease{0});
  return BulkMemory(static_cast<char*>(block), BulkMemoryRelease{size});
}

}  // namespace qdx
