/*
 * Chooses a thread count and runs numbered parts of a step on a fixed set of threads. Run
 * publishes the step under the mutex, wakes the workers, does its own share and waits until busy_
 * is back to 0. The step's fields are shared by all threads, so one Run must return before another
 * begins.
 */
#include "phases/worker_threads.h"

#include <algorithm>

namespace qdx {

unsigned WorkerThreads(Machine& machine) {
  std::optional<std::string> value = machine.Variable(std::string(ThreadsVariable));
  // At most three digits keep stoul from overflowing; "064" gives 64, while "100" falls through to
  // the online cores.
  if (value && !value->empty() && value->size() <= 3 &&
      std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned threads = static_cast<unsigned>(std::stoul(*value));
    if (threads >= 1 && threads <= MaxWorkerThreads) return threads;
  }
  return std::clamp(machine.OnlineCores(), 1u, MaxWorkerThreads);
}

WorkerPool::WorkerPool(unsigned threads) : stride_(std::max(threads, 1u)) {
  for (size_t worker = 1; worker < stride_; ++worker) {
    workers_.emplace_back([this, worker] { Serve(worker); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void WorkerPool::Run(size_t parts, const std::function<void(size_t)>& work) {
  if (workers_.empty() || parts <= 1) {
    for (size_t part = 0; part < parts; ++part) work(part);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    parts_ = parts;
    // Every worker is counted, even one without a part, so none can still be using `work` when Run
    // returns.
    busy_ = workers_.size();
    ++step_;
  }
  wake_.notify_all();
  // Part 0 here, then every part whose number falls to no worker.
  for (size_t part = 0; part < parts; part += stride_) work(part);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  work_ = nullptr;
}

// Worker w takes the parts w, w + Threads(), ...: fixed ranges, so that no part waits
// for a queue.
void WorkerPool::Serve(size_t worker) {
  size_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || step_ != seen; });
    if (stopping_) return;
    seen = step_;
    const std::function<void(size_t)>& work = *work_;
    const size_t parts = parts_;
    lock.unlock();
    // With 4 threads and 10 parts, worker 1 takes 1, 5 and 9, and the caller 0, 4 and 8.
    for (size_t part = worker; part < parts; part += stride_) work(part);
    lock.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace qdx
