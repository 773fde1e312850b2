// Work shared among the pool's threads that may meet a fault one thread would not:
// more files open at once than the system allows, or more memory taken at once than
// it gives. Only such a resource fault is worth meeting again on one thread; every
// other fault (a full disk, a failed read) is the same however many threads meet it,
// and is reported at once, where it was met.
#pragma once

#include <new>
#include <utility>

#include "platform/platform.h"

namespace qdx {

// True for the faults that fewer threads might not meet.
inline bool IsResourceFault(ErrorCode code) {
  return ClassifyError(code) == ErrorClass::NoFileHandle || code == ENOMEM;
}

// Runs `shared` (the work on several threads), which returns a value whose
// `ResourceFault()` tells that it stopped at a resource fault, having left nothing that
// `alone` does not replace; memory refused inside it counts as one. `alone` (the same
// work on the calling thread) then runs, and its value is the result. The one place a
// piece of work is done a second time.
template <typename Shared, typename Alone>
auto RedoAloneAfterResourceFault(Shared&& shared, Alone&& alone) -> decltype(alone()) {
  try {
    auto result = std::forward<Shared>(shared)();
    if (!result.ResourceFault()) return result;
  } catch (const std::bad_alloc&) {
  }
  return std::forward<Alone>(alone)();
}

}  // namespace qdx
