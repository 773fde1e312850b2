// The one pool of threads of a run. Every phase that works on several cores hands its
// work to this pool as tasks; no other code starts a thread. The pool starts its threads
// once, when work first comes, and keeps them for the run. A thread the system will not
// start (a process limit, no memory for its stack) is not an error: the tasks run on the
// threads there are, down to the calling thread alone, and give the same results.
//
// A task returns a value, which carries any fault the task met; a task that throws has
// its exception carried to the thread that takes its result, and rethrown there. The
// results of a group of tasks are taken in the order the tasks were added, and a thread
// waiting for one runs the group's tasks that no thread has taken yet, so a group never
// waits on a thread that is not there.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace qdx {

class Machine;

// The environment variable that sets the number of threads.
constexpr std::string_view ThreadsVariable = "QUORDEX_THREADS";
constexpr unsigned MaxWorkerThreads = 64;

// The value of QUORDEX_THREADS when it is a decimal number from 1 to MaxWorkerThreads;
// otherwise (unset, empty, not a number, 0, too large) the online cores, at most
// MaxWorkerThreads. A value that is not used is ignored without a message, so that the
// console stays that of every other run.
unsigned WorkerThreads(Machine& machine);

// A thread the system started: joined when the object goes.
class StartedThread {
 public:
  virtual ~StartedThread() = default;
};

// The system's part of the pool: starting a thread that runs `body`.
class ThreadStarter {
 public:
  virtual ~ThreadStarter() = default;
  // Null when the system will not start another thread.
  virtual std::unique_ptr<StartedThread> Start(std::function<void()> body) = 0;
};

// The system's threads, the only ones the programs start, each with a stack of
// ThreadStackBytes: the pool's tasks keep their data on the heap, and a small stack
// keeps a limit on the address space from being spent on threads. Made once, before
// any thread starts, it also sets how malloc shares its memory among the threads.
class SystemThreadStarter : public ThreadStarter {
 public:
  static constexpr size_t ThreadStackBytes = 2 * 1024 * 1024;
  SystemThreadStarter();
  std::unique_ptr<StartedThread> Start(std::function<void()> body) override;
};

class TaskPool {
 public:
  // `wantedThreads` tells, when work comes, how many threads the run is to use, the
  // calling one included (WorkerThreads of the machine, in the programs).
  TaskPool(ThreadStarter& starter, std::function<unsigned()> wantedThreads);
  // Waits for the tasks still queued or running, then stops and joins the threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // The threads that run tasks, the calling one included: the number wanted, or fewer
  // once the system refused to start one. Threads start as work comes.
  unsigned Threads();
  // The threads the run asks for, whether or not the system starts them: what a phase
  // sizes its work by, so that the work is cut alike with any number of threads started.
  unsigned WantedThreads();
  // From now on the run asks `wantedThreads` in place of what it was built with (a
  // command line's own thread count). Called by the thread that gives the pool its work,
  // between pieces of work.
  void SetWantedThreads(std::function<unsigned()> wantedThreads) { wantedThreads_ = std::move(wantedThreads); }
  // The threads started so far over the run, for the record of a run's cost.
  uint64_t ThreadStarts() const;
  // Has the threads the run asks for started now, ahead of its work, by one thread of
  // the pool's own that starts the others: the calling thread goes on at once, and a
  // system slow to start threads costs it one start. For a program's start, once it
  // knows how many threads it wants. Under a limit on the address space nothing is
  // started ahead: the work's own groups start what they can keep busy.
  void StartAhead();

  // Runs body(0) .. body(count - 1) on the pool and this thread, and returns once all
  // have returned. The first exception thrown by a body (in index order) is rethrown
  // here, after every body has run or been skipped: bodies not yet begun when one
  // throws are skipped.
  void ForEach(size_t count, const std::function<void(size_t)>& body);
  // The same, called on one of the pool's own threads as well as on the thread that
  // hands out work: a task posted on a pool thread is otherwise run at once where it is
  // posted, but these bodies are queued for the other threads, this one running those
  // none has taken while it waits. For short work that splits a task of the pool; the
  // bodies must not wait for anything.
  void ShareEach(size_t count, const std::function<void(size_t)>& body);

  class Group;

 private:
  struct Job {
    Group* Owner = nullptr;
    std::function<void()> Work;
    bool Shared = false;  // queued even when posted on a pool thread
    bool Taken = false;
    bool Done = false;
    // Set once done: the job's own, for the thread that takes its result.
    std::exception_ptr Thrown;
  };

  void Post(const std::shared_ptr<Job>& job);
  void EachOf(size_t count, const std::function<void(size_t)>& body, bool shared);
  // Runs `job` on this thread when no thread has taken it, else waits until it is done.
  void Complete(const std::shared_ptr<Job>& job);
  void Serve(unsigned worker);
  // Runs `job`, taken from the queue, with the lock released meanwhile.
  void RunTaken(std::unique_lock<std::mutex>& lock, std::shared_ptr<Job> job);
  // Starts up to `most` threads more, within the number wanted.
  void Grow(unsigned most);
  // Starts a thread running `body`, a worker numbered ahead, unless the pool stops or a
  // start was refused; one of the workers reserved (starting_) is this call's, and is
  // given up when no thread starts.
  bool StartWorker(std::function<void()> body);
  void GiveUpStarts(unsigned count);
  // Numbers up to `most` workers more, within the number wanted, as to be started
  // (starting_): false when none is to be.
  bool ReserveWorkers(unsigned most, unsigned& first, unsigned& count);
  static void RunJob(Job& job);

  ThreadStarter& starter_;
  std::function<unsigned()> wantedThreads_;
  mutable std::mutex mutex_;
  std::condition_variable work_, done_, started_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::unique_ptr<StartedThread>> threads_;
  unsigned wanted_ = 0;         // 0 until first asked
  bool refused_ = false;        // the system refused a thread: no more are asked for
  uint64_t starts_ = 0;
  unsigned starting_ = 0;  // workers numbered and not yet started
  bool stopping_ = false;
};

// Tasks whose results are taken in the order they were added, at most Window() of them
// added and not yet taken. Destroying a group waits for its tasks still running and
// drops their results.
template <typename Result>
class OrderedTasks;

class TaskPool::Group {
 public:
  // At most `concurrency` of its tasks run at once: the threads for them are started.
  Group(TaskPool& pool, size_t concurrency) : pool_(pool) {
    pool.Grow(static_cast<unsigned>(std::min<size_t>(concurrency, MaxWorkerThreads) - (concurrency > 0)));
  }
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

 protected:
  friend class TaskPool;
  void Add(std::function<void()> work);
  // Completes the oldest task added and not yet taken, and forgets it; rethrows what it
  // threw.
  void TakeOldest();
  size_t Pending() const { return jobs_.size(); }
  TaskPool& Pool() { return pool_; }
  // Its tasks are queued even when added on a pool thread (ShareEach).
  void ShareOnPoolThreads() { shared_ = true; }

 private:
  TaskPool& pool_;
  std::deque<std::shared_ptr<TaskPool::Job>> jobs_;
  bool shared_ = false;
};

template <typename Result>
class OrderedTasks : private TaskPool::Group {
 public:
  // At most `window` tasks in flight: the caller takes the oldest result before it adds
  // a task to a full window.
  OrderedTasks(TaskPool& pool, size_t window)
      : TaskPool::Group(pool, window < 1 ? 1 : window), window_(window < 1 ? 1 : window) {}

  size_t Window() const { return window_; }
  // Tasks added and not yet taken.
  size_t InFlight() const { return results_.size(); }
  bool Full() const { return results_.size() >= window_; }

  // Adds a task; it must not be called while Full(). Memory refused for it leaves the
  // group as it was.
  void Add(std::function<Result()> task) {
    auto slot = std::make_shared<std::optional<Result>>();
    results_.push_back(slot);
    try {
      Group::Add([slot, task = std::move(task)] { slot->emplace(task()); });
    } catch (...) {
      results_.pop_back();  // memory refused: the task is not added
      throw;
    }
  }
  // The oldest result not yet taken; runs tasks of the group while it waits. Rethrows
  // what the task threw.
  Result Take() {
    std::shared_ptr<std::optional<Result>> slot = results_.front();
    results_.pop_front();
    TakeOldest();
    return std::move(**slot);
  }

 private:
  size_t window_;
  std::deque<std::shared_ptr<std::optional<Result>>> results_;
};

}  // namespace qdx
