// The signals that ask a program to stop (SIGINT, SIGTERM, SIGHUP), recorded while the
// program runs so that it can end at a safe point and clean up what it made, instead
// of dying with run files and a half-written output left behind.
#pragma once

#include <atomic>

namespace qdx {

class Interrupts {
 public:
  virtual ~Interrupts() = default;
  // From now on the three signals are recorded instead of ending the program. Until it
  // is called they end it as the system does.
  virtual void Watch() = 0;
  // The number of the first signal recorded, or 0. Cheap enough for every record.
  int Pending() const { return pending_.load(std::memory_order_relaxed); }

 protected:
  void Record(int signal) {
    int none = 0;
    pending_.compare_exchange_strong(none, signal, std::memory_order_relaxed);
  }

 private:
  std::atomic<int> pending_{0};
  static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
};

}  // namespace qdx
