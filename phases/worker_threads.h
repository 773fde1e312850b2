// How many threads the sorter and the estimator work with, and the small pool that
// runs their parallel steps. Every thread count gives the same files and the same
// console text; a count of 1 runs everything on the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace qdx {

// The environment variable that sets the number of threads.
constexpr std::string_view ThreadsVariable = "QUORDEX_THREADS";
constexpr unsigned MaxWorkerThreads = 64;

// The value of QUORDEX_THREADS when it is a decimal number from 1 to MaxWorkerThreads;
// otherwise (unset, empty, not a number, 0, too large) the online cores, at most
// MaxWorkerThreads. A value that is not used is ignored without a message, so that the
// console stays that of every other run.
unsigned WorkerThreads(Machine& machine);

// A fixed set of threads that run one step at a time: Run(parts, work) calls
// work(part) for every part in 0..parts-1, part 0 on the calling thread, the others on
// the pool's threads, and returns when all have returned. `work` must not throw nor end
// the program: a failure travels back as a value that the caller reads after Run.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(stride_); }
  void Run(size_t parts, const std::function<void(size_t)>& work);

 private:
  void Serve(size_t worker);

  size_t stride_;  // the threads, this one included
  std::vector<std::jthread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(size_t)>* work_ = nullptr;
  size_t parts_ = 0;
  size_t step_ = 0;      // counts the steps, so that a worker takes each step once
  size_t busy_ = 0;      // workers still in the current step
  bool stopping_ = false;
};

}  // namespace qdx
