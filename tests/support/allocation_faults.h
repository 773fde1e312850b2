// Memory refused on purpose: while armed, the allocation numbered N (0 the first after
// arming, counted on every thread) and, when asked, every one after it throws
// std::bad_alloc, as a real shortage would. A sweep runs a phase with N = 0, 1, 2, ...
// until the phase succeeds, and checks how each refusal ends.
#pragma once

#include <cstdint>

namespace qdx::test {

class AllocationFaults {
 public:
  // False where the hook cannot be put in place (under clang's sanitizers): nothing is
  // ever refused there, and a sweep has nothing to show.
  static bool InPlace();
  // Arms the hook: allocation `number` fails, and every later one too when `andAfter`.
  static void FailAt(uint64_t number, bool andAfter = false);
  static void Disarm();
  // Allocations counted since the hook was last armed; whether any was refused.
  static uint64_t Counted();
  static bool Refused();
};

// Armed for a scope.
class ScopedAllocationFault {
 public:
  explicit ScopedAllocationFault(uint64_t number, bool andAfter = false) {
    AllocationFaults::FailAt(number, andAfter);
  }
  ~ScopedAllocationFault() { AllocationFaults::Disarm(); }
  ScopedAllocationFault(const ScopedAllocationFault&) = delete;
  ScopedAllocationFault& operator=(const ScopedAllocationFault&) = delete;
};

}  // namespace qdx::test
