// The run's one pool: every task run once, results in order, exceptions carried to the
// taker, and the same results when the system starts fewer threads than asked, or none.
#include "platform/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/allocation_faults.h"
#include "tests/support/fakes.h"

namespace qdx::test {
namespace {

TEST(TaskPool, TheVariableSetsTheCountAndAnythingElseGivesTheCores) {
  struct Case {
    const char* value;  // nullptr: not set
    unsigned expected;
  };
  const Case cases[] = {{nullptr, 6}, {"1", 1}, {"16", 16}, {"64", 64}, {"65", 6},
                        {"0", 6},     {"", 6},  {"x", 6},   {"-2", 6}, {"4 ", 6}};
  for (const Case& c : cases) {
    FakeMachine machine;
    machine.SetCores(6);
    if (c.value) machine.SetVariable("QUORDEX_THREADS", c.value);
    EXPECT_EQ(c.expected, WorkerThreads(machine)) << (c.value ? c.value : "unset");
  }
  FakeMachine many;
  many.SetCores(500);
  EXPECT_EQ(MaxWorkerThreads, WorkerThreads(many));
}

// Threads wanted, and the start from which the system refuses them (none refused).
struct PoolCase {
  unsigned wanted;
  uint64_t refuseFrom;
};
const PoolCase PoolCases[] = {{1, UINT64_MAX}, {4, UINT64_MAX}, {16, UINT64_MAX}, {4, 0}, {8, 2}};

std::string Describe(const PoolCase& setup) {
  return std::to_string(setup.wanted) + " wanted, refused from start " + std::to_string(setup.refuseFrom);
}

TEST(TaskPool, ForEachRunsEveryBodyOnceWithAnyThreadsStarted) {
  for (const PoolCase& setup : PoolCases) {
    FakeThreadStarter starter;
    starter.RefuseFrom(setup.refuseFrom);
    TaskPool pool(starter, [&] { return setup.wanted; });
    for (size_t count : {0, 1, 3, 100}) {
      std::vector<std::atomic<int>> runs(count);
      pool.ForEach(count, [&](size_t index) { ++runs[index]; });
      for (size_t index = 0; index < count; ++index) EXPECT_EQ(1, runs[index]) << Describe(setup);
    }
    const uint64_t most = std::min<uint64_t>(setup.wanted - 1, setup.refuseFrom);
    EXPECT_LE(pool.ThreadStarts(), most) << "started once for the run: " << Describe(setup);
    EXPECT_LE(pool.Threads(), setup.wanted);
    if (setup.refuseFrom == 0) {
      EXPECT_EQ(1u, pool.Threads()) << Describe(setup);
    }
  }
}

TEST(TaskPool, OrderedResultsComeInTheOrderAddedWithinTheWindow) {
  for (const PoolCase& setup : PoolCases) {
    FakeThreadStarter starter;
    starter.RefuseFrom(setup.refuseFrom);
    TaskPool pool(starter, [&] { return setup.wanted; });
    OrderedTasks<int> tasks(pool, 3);
    std::atomic<int> running = 0, most = 0;
    std::vector<int> taken;
    for (int task = 0; task < 50; ++task) {
      if (tasks.Full()) taken.push_back(tasks.Take());
      tasks.Add([&, task] {
        int now = ++running;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        --running;
        return task * task;
      });
    }
    while (tasks.InFlight() > 0) taken.push_back(tasks.Take());
    ASSERT_EQ(50u, taken.size());
    for (int task = 0; task < 50; ++task) EXPECT_EQ(task * task, taken[static_cast<size_t>(task)]);
    EXPECT_LE(most, 3) << "no more tasks at once than the window holds";
  }
}

// A task's exception reaches whoever takes its result, in order: the results before it
// are intact, and memory refused on a worker is the taker's bad_alloc.
TEST(TaskPool, AnExceptionTravelsToTheTaker) {
  for (const PoolCase& setup : PoolCases) {
    FakeThreadStarter starter;
    starter.RefuseFrom(setup.refuseFrom);
    TaskPool pool(starter, [&] { return setup.wanted; });
    OrderedTasks<int> tasks(pool, 4);
    tasks.Add([] { return 1; });
    tasks.Add([]() -> int { throw std::bad_alloc(); });
    tasks.Add([]() -> int { throw std::runtime_error("later"); });
    EXPECT_EQ(1, tasks.Take());
    EXPECT_THROW(tasks.Take(), std::bad_alloc);
    EXPECT_THROW(tasks.Take(), std::runtime_error);

    int thrownAt = -1;
    try {
      pool.ForEach(20, [](size_t index) {
        if (index == 7 || index == 12) throw std::runtime_error(std::to_string(index));
      });
    } catch (const std::runtime_error& error) {
      thrownAt = std::stoi(error.what());
    }
    EXPECT_EQ(7, thrownAt) << "the first in index order: " << Describe(setup);
  }
}

// A group that goes before its results are taken waits for the tasks running and drops
// those not begun; a task that adds tasks of its own runs them itself.
TEST(TaskPool, AGroupLeftEarlyAndTasksWithinTasksEndCleanly) {
  FakeThreadStarter starter;
  TaskPool pool(starter, [] { return 4u; });
  std::atomic<int> ran = 0;
  {
    OrderedTasks<int> tasks(pool, 8);
    for (int task = 0; task < 8; ++task) tasks.Add([&] { return ++ran; });
  }
  EXPECT_LE(ran, 8);
  std::atomic<int> inner = 0;
  pool.ForEach(4, [&](size_t) { pool.ForEach(5, [&](size_t) { ++inner; }); });
  EXPECT_EQ(20, inner);
}

// Threads started ahead of the work, by one that starts the others: the work is done
// whatever the system refuses, no more threads start than are wanted, and a pool that
// goes while they are still starting ends cleanly.
TEST(TaskPool, ThreadsStartedAheadServeTheWork) {
  for (const PoolCase& setup : PoolCases) {
    {
      FakeThreadStarter starter;
      starter.RefuseFrom(setup.refuseFrom);
      TaskPool pool(starter, [&] { return setup.wanted; });
      pool.StartAhead();
      std::vector<std::atomic<int>> runs(100);
      pool.ForEach(runs.size(), [&](size_t index) { ++runs[index]; });
      for (const std::atomic<int>& run : runs) EXPECT_EQ(1, run) << Describe(setup);
      EXPECT_LE(pool.Threads(), setup.wanted);
      pool.StartAhead();  // once started, nothing more
      EXPECT_LE(pool.ThreadStarts(), std::min<uint64_t>(setup.wanted - 1, setup.refuseFrom)) << Describe(setup);
    }
    FakeThreadStarter starter;
    starter.RefuseFrom(setup.refuseFrom);
    TaskPool gone(starter, [&] { return setup.wanted; });
    gone.StartAhead();
  }
}

// A task of the pool that shares work among the threads: every body runs once, with any
// threads started, and where two pool threads or more start the bodies reach another
// than the task's own, where tasks posted on a pool thread otherwise run on it.
TEST(TaskPool, WorkSharedFromATaskReachesTheOtherThreads) {
  for (const PoolCase& setup : PoolCases) {
    FakeThreadStarter starter;
    starter.RefuseFrom(setup.refuseFrom);
    TaskPool pool(starter, [&] { return setup.wanted; });
    const bool spare = setup.wanted >= 3 && setup.refuseFrom >= 2;
    std::vector<std::atomic<int>> runs(16);
    std::atomic<int> reached = 0;
    pool.ForEach(setup.wanted, [](size_t) {});  // the threads started
    OrderedTasks<int> task(pool, 1);
    task.Add([&] {
      const std::thread::id owner = std::this_thread::get_id();
      pool.ShareEach(runs.size(), [&](size_t index) {
        ++runs[index];
        if (std::this_thread::get_id() != owner) ++reached;
        // Held a moment, so that a thread to spare takes the next body.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      return 0;
    });
    // A pool thread, where one started, takes the task before this one would.
    if (setup.wanted > 1 && setup.refuseFrom > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, task.Take());
    for (const std::atomic<int>& run : runs) EXPECT_EQ(1, run) << Describe(setup);
    if (spare) {
      EXPECT_GT(reached, 0) << Describe(setup);
    }
  }
}

// Memory refused at any allocation of the pool's own work ends as the caller's
// bad_alloc, never an abort, with nothing left running.
TEST(TaskPool, MemoryRefusedAtEveryAllocationReachesTheCaller) {
  for (uint64_t failing = 0;; ++failing) {
    FakeThreadStarter starter;
    TaskPool pool(starter, [] { return 4u; });
    std::atomic<int> ran = 0;
    bool refused = false;
    try {
      ScopedAllocationFault fault(failing);
      OrderedTasks<int> tasks(pool, 4);
      for (int task = 0; task < 12; ++task) {
        if (tasks.Full()) (void)tasks.Take();
        tasks.Add([&] { return ++ran; });
      }
      while (tasks.InFlight() > 0) (void)tasks.Take();
      refused = AllocationFaults::Refused();
    } catch (const std::bad_alloc&) {
      refused = true;
    }
    if (!refused) break;
    ASSERT_LT(failing, 10000u);
  }
}

}  // namespace
}  // namespace qdx::test
