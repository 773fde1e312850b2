// The replaceable global allocation functions, counted and refused on request. Only
// the throwing forms and their nothrow twins are replaced; the sized and aligned
// deletes reach free() as the plain ones do. Clang's sanitizers link their own
// allocation functions statically, which these would clash with: there the hook is
// never armed in effect, and a sweep runs its phase once, with nothing refused.
#include "tests/support/allocation_faults.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QDX_SANITIZER_ALLOCATES
#endif
#endif

namespace qdx::test {

namespace {

std::atomic<bool> Armed = false;
std::atomic<bool> FailAfter = false;
std::atomic<bool> AnyRefused = false;
std::atomic<uint64_t> Count = 0;
std::atomic<uint64_t> FailingNumber = 0;

bool Refuse() {
  if (!Armed.load(std::memory_order_relaxed)) return false;
  const uint64_t number = Count.fetch_add(1);
  const uint64_t failing = FailingNumber.load();
  if (number == failing || (number > failing && FailAfter.load())) {
    AnyRefused = true;
    return true;
  }
  return false;
}

void* Allocate(std::size_t size) {
  if (Refuse()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (Refuse()) return nullptr;
  const std::size_t align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

}  // namespace

void AllocationFaults::FailAt(uint64_t number, bool andAfter) {
  Armed = false;
  Count = 0;
  AnyRefused = false;
  FailingNumber = number;
  FailAfter = andAfter;
  Armed = true;
}

void AllocationFaults::Disarm() { Armed = false; }

bool AllocationFaults::InPlace() {
#ifdef QDX_SANITIZER_ALLOCATES
  return false;
#else
  return true;
#endif
}
uint64_t AllocationFaults::Counted() { return Count; }
bool AllocationFaults::Refused() { return AnyRefused; }

}  // namespace qdx::test

#ifndef QDX_SANITIZER_ALLOCATES
void* operator new(std::size_t size) {
  if (void* memory = qdx::test::Allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return qdx::test::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return qdx::test::Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* memory = qdx::test::AllocateAligned(size, alignment)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return ::operator new(size, alignment); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
#endif
