#include "platform/task_pool.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace qdx {

namespace {

// Set on the pool's own threads: a task that hands out tasks runs them itself, so no
// thread of the pool ever waits for another.
thread_local bool OnPoolThread = false;

// Two malloc arenas for all the threads: the threads allocate little while they work,
// and each arena more holds its own free memory (four gave a peak 2 MiB higher on the
// benchmark, one a slower run); under a limit on the address space one, since each
// arena reserves 64 MiB of it whatever it holds.
constexpr int MallocArenas = 2;

// The address space a thread takes beyond the calling thread's, about: its stack and
// what the phases hold for each thread (a few chunks' key entries, parts of the merge,
// a pass writer's key memory).
constexpr uint64_t ThreadAddressSpace = 24 * 1024 * 1024;

// The limit on the address space (ulimit -v), or nothing when there is none.
std::optional<uint64_t> AddressSpaceLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<uint64_t>(limit.rlim_cur);
}

// The address space the process has mapped, from the kernel's account of it; 0 when it
// cannot be told.
uint64_t AddressSpaceUsed() {
  const int descriptor = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  char text[128] = {};
  const ssize_t got = ::read(descriptor, text, sizeof text - 1);
  ::close(descriptor);
  if (got <= 0) return 0;
  return std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

unsigned WorkerThreads(Machine& machine) {
  std::optional<std::string> value = machine.Variable(std::string(ThreadsVariable));
  if (value && !value->empty() && value->size() <= 3 &&
      std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    unsigned threads = static_cast<unsigned>(std::stoul(*value));
    if (threads >= 1 && threads <= MaxWorkerThreads) return threads;
  }
  return std::clamp(machine.OnlineCores(), 1u, MaxWorkerThreads);
}

TaskPool::TaskPool(ThreadStarter& starter, std::function<unsigned()> wantedThreads)
    : starter_(starter), wantedThreads_(std::move(wantedThreads)) {}

TaskPool::~TaskPool() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    // A thread starting the others ahead sees the stop and starts no more.
    started_.wait(lock, [&] { return starting_ == 0; });
  }
  work_.notify_all();
  threads_.clear();  // each joins as it goes
}

unsigned TaskPool::WantedThreads() {
  const unsigned wanted = std::clamp(wantedThreads_ ? wantedThreads_() : 1u, 1u, MaxWorkerThreads);
  std::lock_guard<std::mutex> lock(mutex_);
  if (wanted != wanted_) {
    wanted_ = wanted;
    work_.notify_all();  // threads beyond the number wanted rest, the others may work
  }
  return wanted;
}

unsigned TaskPool::Threads() {
  const unsigned wanted = WantedThreads();
  Grow(1);  // whether the system starts a thread at all
  std::lock_guard<std::mutex> lock(mutex_);
  if (!refused_) return wanted;
  return std::min<unsigned>(wanted, static_cast<unsigned>(threads_.size()) + 1);
}

uint64_t TaskPool::ThreadStarts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return starts_;
}

// Threads are asked for only by the thread that hands out work, never by the pool's own
// tasks; besides it, only the thread that StartAhead starts first starts threads, and
// threads_ changes under the lock. A refusal is final for the run. A group starts, all
// at once, the threads it can keep busy, up to the number wanted: a run whose work
// never spreads wide starts few, unless they were started ahead.
void TaskPool::Grow(unsigned most) {
  if (OnPoolThread || most == 0) return;
  bool asked;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    asked = wanted_ != 0;
  }
  if (!asked) (void)WantedThreads();
  unsigned first = 0, count = 0;
  if (!ReserveWorkers(most, first, count)) return;
  for (unsigned k = 0; k < count; ++k) {
    if (!StartWorker([this, worker = first + k] { Serve(worker); })) return GiveUpStarts(count - k - 1);
  }
}

void TaskPool::StartAhead() {
  if (OnPoolThread || AddressSpaceLimit()) return;
  (void)WantedThreads();
  unsigned first = 0, count = 0;
  if (!ReserveWorkers(MaxWorkerThreads, first, count)) return;
  // The first starts the others one after another, then serves like them.
  const bool started = StartWorker([this, first, count] {
    for (unsigned k = 1; k < count; ++k) {
      if (!StartWorker([this, worker = first + k] { Serve(worker); })) {
        GiveUpStarts(count - k - 1);
        break;
      }
    }
    Serve(first);
  });
  if (!started) GiveUpStarts(count - 1);
}

bool TaskPool::ReserveWorkers(unsigned most, unsigned& first, unsigned& count) {
  std::lock_guard<std::mutex> lock(mutex_);
  const unsigned have = static_cast<unsigned>(threads_.size()) + starting_;
  if (refused_ || stopping_ || have + 1 >= wanted_) return false;
  // Room for every thread first: a thread started must be kept, or it would be joined
  // while it serves.
  try {
    threads_.reserve(MaxWorkerThreads);
  } catch (...) {
    refused_ = true;
    return false;
  }
  first = have;
  count = std::min(most, wanted_ - 1 - have);
  starting_ += count;
  return true;
}

bool TaskPool::StartWorker(std::function<void()> body) {
  bool startable;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    startable = !stopping_ && !refused_;
  }
  std::unique_ptr<StartedThread> thread;
  if (startable) {
    try {
      thread = starter_.Start(std::move(body));
    } catch (...) {
      thread.reset();  // the memory for its state refused: no thread either
    }
  }
  const bool started = thread != nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (started) {
    threads_.push_back(std::move(thread));
    ++starts_;
  } else if (startable && !stopping_) {
    refused_ = true;
  }
  --starting_;
  started_.notify_all();
  return started;
}

void TaskPool::GiveUpStarts(unsigned count) {
  std::lock_guard<std::mutex> lock(mutex_);
  starting_ -= count;
  started_.notify_all();
}

void TaskPool::RunJob(Job& job) {
  try {
    job.Work();
  } catch (...) {
    job.Thrown = std::current_exception();
  }
  job.Work = nullptr;  // what it captured goes now, on the thread that ran it
}

void TaskPool::Post(const std::shared_ptr<Job>& job) {
  if (OnPoolThread && !job->Shared) {
    job->Taken = true;
    RunJob(*job);
    job->Done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(job);
  }
  work_.notify_one();
}

// The queue holds only jobs that no thread has taken: whoever takes one erases it.
void TaskPool::RunTaken(std::unique_lock<std::mutex>& lock, std::shared_ptr<Job> job) {
  job->Taken = true;
  lock.unlock();
  RunJob(*job);
  lock.lock();
  job->Done = true;
  done_.notify_all();
}

void TaskPool::Complete(const std::shared_ptr<Job>& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!job->Done) {
    // The job itself when no thread has it, else the next of its group no thread has.
    auto untaken = !job->Taken ? std::find(queue_.begin(), queue_.end(), job)
                               : std::find_if(queue_.begin(), queue_.end(), [&](const std::shared_ptr<Job>& queued) {
                                   return queued->Owner == job->Owner;
                                 });
    if (untaken == queue_.end()) {
      done_.wait(lock);
      continue;
    }
    std::shared_ptr<Job> mine = std::move(*untaken);
    queue_.erase(untaken);
    RunTaken(lock, std::move(mine));
  }
}

void TaskPool::Serve(unsigned worker) {
  OnPoolThread = true;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_.wait(lock, [&] { return stopping_ || (worker + 1 < wanted_ && !queue_.empty()); });
    if (stopping_) return;
    std::shared_ptr<Job> job = std::move(queue_.front());
    queue_.pop_front();
    RunTaken(lock, std::move(job));
  }
}

void TaskPool::ForEach(size_t count, const std::function<void(size_t)>& body) { EachOf(count, body, false); }

void TaskPool::ShareEach(size_t count, const std::function<void(size_t)>& body) { EachOf(count, body, true); }

void TaskPool::EachOf(size_t count, const std::function<void(size_t)>& body, bool shared) {
  std::atomic<bool> failed = false;
  Group group(*this, count);
  if (shared) group.ShareOnPoolThreads();
  std::exception_ptr first;
  for (size_t index = 0; index < count; ++index) {
    group.Add([&, index] {
      if (failed) return;
      try {
        body(index);
      } catch (...) {
        failed = true;
        throw;
      }
    });
  }
  for (size_t index = 0; index < count; ++index) {
    try {
      group.TakeOldest();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

TaskPool::Group::~Group() {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  for (const std::shared_ptr<Job>& job : jobs_) {
    if (!job->Taken) {
      // Never begun: it is dropped with its result.
      auto queued = std::find(pool_.queue_.begin(), pool_.queue_.end(), job);
      if (queued != pool_.queue_.end()) pool_.queue_.erase(queued);
      job->Taken = job->Done = true;
      job->Work = nullptr;
    }
    pool_.done_.wait(lock, [&] { return job->Done; });
  }
}

void TaskPool::Group::Add(std::function<void()> work) {
  auto job = std::make_shared<Job>();
  job->Owner = this;
  job->Work = std::move(work);
  job->Shared = shared_;
  jobs_.push_back(job);
  try {
    pool_.Post(job);
  } catch (...) {
    jobs_.pop_back();  // not queued: memory refused
    throw;
  }
}

void TaskPool::Group::TakeOldest() {
  std::shared_ptr<Job> job = std::move(jobs_.front());
  jobs_.pop_front();
  pool_.Complete(job);
  if (job->Thrown) std::rethrow_exception(job->Thrown);
}

namespace {

class PosixThread : public StartedThread {
 public:
  ~PosixThread() override {
    if (started_) (void)::pthread_join(id_, nullptr);
  }
  pthread_t* Id() { return &id_; }
  void Started() { started_ = true; }

 private:
  pthread_t id_{};
  bool started_ = false;
};

void* RunThreadBody(void* body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return nullptr;
}

}  // namespace

// Under a limit on the address space a thread is started only while the room left
// under it holds what the thread takes, so that a run with more threads does not run out
// of memory where one with fewer would not: it has fewer threads instead.
std::unique_ptr<StartedThread> SystemThreadStarter::Start(std::function<void()> body) {
  if (std::optional<uint64_t> limit = AddressSpaceLimit()) {
    if (AddressSpaceUsed() + ThreadAddressSpace > *limit) return nullptr;
  }
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  auto started = std::make_unique<PosixThread>();
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return nullptr;
  (void)::pthread_attr_setstacksize(&attributes, ThreadStackBytes);
  const int code = ::pthread_create(started->Id(), &attributes, RunThreadBody, owned.get());
  (void)::pthread_attr_destroy(&attributes);
  if (code != 0) return nullptr;  // EAGAIN: a process limit, or no memory for the stack
  owned.release();
  started->Started();
  return started;
}

SystemThreadStarter::SystemThreadStarter() {
#ifdef M_ARENA_MAX
  (void)::mallopt(M_ARENA_MAX, AddressSpaceLimit() ? 1 : MallocArenas);
#endif
}

}  // namespace qdx
