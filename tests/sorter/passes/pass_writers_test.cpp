// The passes written by the pool's tasks: whatever the pool can start, whatever memory
// is refused and whatever a writer meets, the run shows and leaves what one thread
// shows and leaves, or ends as a lack of memory ends, with nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/task_pool.h"
#include "sorter/passes/pass_writers.h"
#include "tests/sorter/sort_bench.h"
#include "tests/support/allocation_faults.h"

namespace qdx::test {
namespace {

// Many small passes: one key memory holds a few records.
std::string ManyPassesInput(int records) {
  std::string input;
  for (int i = 0; i < records; ++i) input += "record " + std::to_string(i * 7919 % 1000) + "\r\n";
  return input;
}

struct PassesRun {
  int exit = 0;
  std::string console;
  std::vector<std::string> runFiles;
  std::vector<std::string> created;  // the files created, in order
  std::vector<std::string> leftAtEnd;  // once the files the run lists are removed
};

using Setup = std::function<void(SortBench&)>;

PassesRun RunPasses(unsigned threads, const std::string& input, size_t keyMemory, const Setup& setup = nullptr,
                    const std::function<int(SortBench&)>& run = nullptr) {
  SortBench bench;
  bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
  bench.LimitKeyMemory(keyMemory);
  bench.SetInput(input);
  if (setup) setup(bench);
  PassesRun result;
  result.exit = run ? run(bench) : bench.ProcessInput();
  result.console = bench.Console();
  for (int pass = 1; PathExists(bench.RunFile(pass)); ++pass) result.runFiles.push_back(bench.RunFileEntries(pass));
  for (const std::string& name : bench.fake.fileSystem.Created()) {
    result.created.push_back(std::filesystem::path(name).filename().string());
  }
  bench.settings.Created->RemoveAll(bench.fake.fileSystem);
  for (const auto& entry : std::filesystem::directory_iterator(bench.directory.Path())) {
    result.leftAtEnd.push_back(entry.path().filename().string());
  }
  std::sort(result.leftAtEnd.begin(), result.leftAtEnd.end());
  return result;
}

void ExpectSame(const PassesRun& expected, const PassesRun& actual) {
  EXPECT_EQ(expected.exit, actual.exit);
  EXPECT_EQ(expected.console, actual.console);
  EXPECT_TRUE(expected.runFiles == actual.runFiles) << "run files differ";
  EXPECT_EQ(expected.leftAtEnd, actual.leftAtEnd);
}

const std::vector<std::string> OnlyTheBenchFiles = {"input.txt", "table.seq"};

// The pool refused a thread at its first start, its second, ...: the passes are
// written on the threads there are, with the run of one thread.
TEST(PassWriters, ThreadsRefusedAtEveryStartGiveTheRunOfOneThread) {
  const std::string input = ManyPassesInput(200);
  const PassesRun single = RunPasses(1, input, 300);
  ASSERT_EQ(0, single.exit) << single.console;
  ASSERT_GT(single.runFiles.size(), static_cast<size_t>(RunFileWriters::ManyPasses));
  for (unsigned threads : {2u, 4u, 16u}) {
    for (unsigned refused = 0; refused < threads; ++refused) {
      SCOPED_TRACE(std::to_string(threads) + " threads, start " + std::to_string(refused) + " refused");
      ExpectSame(single, RunPasses(threads, input, 300,
                                   [&](SortBench& bench) { bench.fake.threadStarter.RefuseFrom(refused); }));
    }
  }
}

// A full disk at a pass's run file is reported at once, as one thread reports it:
// no pass is written twice, none after the failed one is left.
TEST(PassWriters, AFullDiskIsReportedOnceWithoutWritingThePassesAgain) {
  const std::string input = ManyPassesInput(200);
  for (int failing : {1, 3, 12}) {
    SCOPED_TRACE("pass " + std::to_string(failing));
    auto diskFull = [&](SortBench& bench) { bench.fake.fileSystem.DiskFullAfter(bench.RunFile(failing), 40); };
    const PassesRun single = RunPasses(1, input, 300, diskFull);
    EXPECT_EQ(1, single.exit);
    EXPECT_TRUE(single.console.ends_with("\nThe disk for temporary files is full.\n")) << single.console;
    EXPECT_EQ(static_cast<size_t>(failing), single.runFiles.size());
    EXPECT_EQ(OnlyTheBenchFiles, single.leftAtEnd);
    for (unsigned threads : {2u, 4u, 16u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const PassesRun run = RunPasses(threads, input, 300, diskFull);
      ExpectSame(single, run);
      // Each pass file created once, up to the failed one; writers of later passes may
      // have begun.
      std::vector<std::string> created = run.created;
      std::sort(created.begin(), created.end());
      EXPECT_EQ(created.end(), std::adjacent_find(created.begin(), created.end())) << "a pass written twice";
      for (int pass = 1; pass <= failing; ++pass) {
        EXPECT_EQ(1, std::count(created.begin(), created.end(), "QDXSPILL." + std::to_string(pass)));
      }
    }
  }
}

// Too few file handles for the writers side by side: a pass refused its file is
// written again once the others are done, and the run is that of one thread.
TEST(PassWriters, TooFewFileHandlesForTheWritersGiveTheRunOfOneThread) {
  const std::string input = ManyPassesInput(200);
  // The input stays open; one run file more fits.
  auto fewHandles = [](SortBench& bench) { bench.fake.fileSystem.LimitHandles(2); };
  const PassesRun single = RunPasses(1, input, 300, fewHandles);
  ASSERT_EQ(0, single.exit) << single.console;
  for (unsigned threads : {2u, 4u, 16u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ExpectSame(single, RunPasses(threads, input, 300, fewHandles));
  }
}

// Memory refused at each allocation of the passes in turn, with four threads: the run
// ends as a lack of memory ends, "Runtime error 203" on a line of its own, or, where
// the memory was only what the threads needed besides, with the runs of one thread;
// never an abort, and nothing left but what the run lists for removal.
TEST(PassWriters, MemoryRefusedAtAnyAllocationEndsAsOneThreadEnds) {
  if (!AllocationFaults::InPlace()) GTEST_SKIP() << "no allocation can be refused in this build";
  const std::string input = ManyPassesInput(16);
  const PassesRun single = RunPasses(1, input, 300);
  ASSERT_EQ(0, single.exit) << single.console;
  ASSERT_GE(single.runFiles.size(), 4u);
  uint64_t counted = 0;
  (void)RunPasses(4, input, 300, nullptr, [&](SortBench& bench) {
    ScopedAllocationFault fault(UINT64_MAX);
    const int exit = bench.ProcessInput();
    counted = AllocationFaults::Counted();
    return exit;
  });
  ASSERT_GT(counted, 0u);
  const uint64_t stride = std::max<uint64_t>(1, counted / 1500);
  int refusals = 0, successes = 0;
  for (uint64_t n = 0;; n += stride) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    bool refused = false;
    const PassesRun run = RunPasses(4, input, 300, nullptr, [&](SortBench& bench) {
      ScopedAllocationFault fault(n);
      const int exit = bench.ProcessInput();
      refused = AllocationFaults::Refused();
      return exit;
    });
    EXPECT_EQ(OnlyTheBenchFiles, run.leftAtEnd) << "exit " << run.exit << "\n" << run.console;
    if (run.exit == 0) {
      ++successes;
      EXPECT_TRUE(single.runFiles == run.runFiles) << "run files differ";
    } else {
      ++refusals;
      ASSERT_EQ(203, run.exit) << run.console;
      EXPECT_TRUE(run.console.ends_with("\nRuntime error 203 at allocation.\n")) << run.console;
    }
    if (!refused) break;
  }
  EXPECT_GT(refusals, 0);
  EXPECT_GT(successes, 0);
}

}  // namespace
}  // namespace qdx::test
