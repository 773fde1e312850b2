// The sorter's passes over an input held in memory and scanned in small chunks on four
// threads leave the console text, run files and output of the single-threaded run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/task_pool.h"
#include "tests/sorter/sort_bench.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/build_kind.h"
#include "tests/support/fault_sweeps.h"

namespace qdx::test {
namespace {

struct Sorted {
  int exit = 0;
  std::string console, output;
  std::vector<std::string> runFiles;
};

Sorted SortWith(const std::string& input, unsigned threads, size_t chunkBytes, bool keys,
                size_t handles = 0, uint64_t threadsRefusedFrom = UINT64_MAX, size_t keyMemory = 700) {
  SortBench bench;
  if (handles > 0) bench.fake.fileSystem.LimitHandles(handles);
  bench.fake.threadStarter.RefuseFrom(threadsRefusedFrom);
  bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
  bench.LimitKeyMemory(keyMemory);
  bench.settings.ScanChunkBytes = chunkBytes;
  bench.settings.KeysOutput = keys;
  bench.SetInput(input);
  Sorted sorted;
  sorted.exit = bench.ProcessInput();
  for (int pass = 1; PathExists(bench.RunFile(pass)); ++pass) sorted.runFiles.push_back(ReadFile(bench.RunFile(pass)));
  bench.fake.fileSystem.LimitHandles(1000);  // the merge opens every run file
  if (sorted.exit == 0) sorted.exit = bench.Merge();
  sorted.console = bench.Console();
  sorted.output = ReadFile(bench.settings.OutputFileName.Typed);
  return sorted;
}

TEST(ChunkedSort, SmallChunksOnFourThreadsSortAsOneThreadDoes) {
  std::mt19937 random(77);
  std::string input;
  for (int i = 0; i < 400; ++i) {
    std::string record;
    const size_t length = random() % 9 == 0 ? 250 + random() % 30 : random() % 6;
    for (size_t k = 0; k < length; ++k) record += "abc\x01"[random() % 4];
    input += record + (random() % 7 == 0 ? "\r" : "\r\n");
  }
  for (bool keys : {false, true}) {
    const Sorted expected = SortWith(input, 1, DefaultScanChunkBytes, keys);
    ASSERT_EQ(0, expected.exit) << expected.console;
    ASSERT_GT(expected.runFiles.size(), 3u);
    for (size_t chunkBytes : {size_t{1}, size_t{13}, size_t{500}}) {
      const Sorted actual = SortWith(input, 4, chunkBytes, keys);
      EXPECT_EQ(expected.exit, actual.exit);
      EXPECT_EQ(expected.console, actual.console);
      EXPECT_TRUE(expected.runFiles == actual.runFiles) << "run files differ, chunks of " << chunkBytes;
      EXPECT_TRUE(expected.output == actual.output) << "outputs differ, chunks of " << chunkBytes;
    }
  }
}

// A pass handed to a writer is read where the scan left its entries, in pieces of the
// chunks. One that comes in more pieces than a writer can name, or with more entries in
// one chunk than a piece holds, is stored in the key memory from there on: the run
// files and the output are those of one thread either way.
TEST(ChunkedSort, APassInMorePiecesThanAWriterNamesSortsAsOneThreadDoes) {
  struct Case {
    const char* what;
    size_t length;      // of each of the 20000 records: the first 16383 are pass 1
    size_t chunkBytes;
  };
  const Case cases[] = {{"a chunk for each record", 3, 1}, {"one chunk for every record", 80, size_t{4} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string input;
    for (size_t i = 0; i < 20000; ++i) {
      std::string record = std::to_string((i * 7919) % 100000);
      record.resize(c.length, 'x');
      input += record + "\r\n";
    }
    const Sorted expected = SortWith(input, 1, DefaultScanChunkBytes, false, 0, UINT64_MAX, 3000000);
    ASSERT_EQ(0, expected.exit) << expected.console;
    ASSERT_EQ(1u, expected.runFiles.size());
    const Sorted actual = SortWith(input, 4, c.chunkBytes, false, 0, UINT64_MAX, 3000000);
    EXPECT_EQ(expected.exit, actual.exit);
    EXPECT_EQ(expected.console, actual.console);
    EXPECT_TRUE(expected.runFiles == actual.runFiles);
    EXPECT_TRUE(expected.output == actual.output);
  }
}

// The passes hold only the input and one run file open at a time when the files are
// written one after another; written side by side they need more, and a writer refused
// a file for that writes it again in its turn: the run is that of one thread.
TEST(ChunkedSort, RunFilesRefusedOnlyBesideEachOtherAreWrittenAgainInTurn) {
  std::string input;
  for (int i = 0; i < 300; ++i) input += std::string(1 + i % 5, "abc"[i % 3]) + "\r\n";
  const Sorted expected = SortWith(input, 1, DefaultScanChunkBytes, false, 2);
  ASSERT_EQ(0, expected.exit) << expected.console;
  ASSERT_GT(expected.runFiles.size(), 3u);
  const Sorted actual = SortWith(input, 4, 64, false, 2);
  EXPECT_EQ(expected.exit, actual.exit);
  EXPECT_EQ(expected.console, actual.console);
  EXPECT_TRUE(expected.runFiles == actual.runFiles);
}

// A failure to close or remove a run file comes after the output is in place: the
// first in pass order is a warning, the run succeeds, and every run file is gone once
// the run has ended.
TEST(ChunkedSort, AFailureToRemoveARunFileIsAWarningInPassOrder) {
  std::string input;
  for (int i = 0; i < 900; ++i) input += std::string(1 + i % 5, "abc"[i % 3]) + "\r\n";
  std::string consoles[2];
  int exits[2] = {0, 0};
  for (unsigned threads : {1u, 4u}) {
    SortBench bench;
    bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
    bench.LimitKeyMemory(700);
    bench.SetInput(input);
    ASSERT_EQ(0, bench.ProcessInput()) << bench.Console();
    // Only the merge's readers fail to close.
    bench.fake.fileSystem.FailClose(bench.RunFile(5), EIO);
    bench.fake.fileSystem.FailClose(bench.RunFile(3), EACCES);
    ASSERT_TRUE(PathExists(bench.RunFile(6)));
    bench.fake.consoleSink.Clear();
    const int slot = threads == 1 ? 0 : 1;
    exits[slot] = bench.Merge();
    consoles[slot] = bench.Console();
    bench.settings.Created->RemoveAll(bench.fake.fileSystem);
    for (int pass = 1; pass <= 8; ++pass) EXPECT_FALSE(PathExists(bench.RunFile(pass))) << pass;
  }
  EXPECT_EQ(0, exits[0]);
  EXPECT_EQ(exits[0], exits[1]);
  EXPECT_EQ(consoles[0], consoles[1]);
  EXPECT_TRUE(consoles[0].ends_with("\nWarning: I/O error " + std::to_string(EACCES) +
                                    " cleaning up after the sort; the output file is complete.\n"))
      << consoles[0];
}

// The system refuses a thread at its first start, or at any later one: the passes over
// chunks scanned on the threads there are, down to this one alone, are those of one
// thread, console and run files.
TEST(ChunkedSort, ThreadsRefusedAtAnyStartSortAsOneThreadDoes) {
  std::string input;
  for (int i = 0; i < 500; ++i) {
    input += std::string(1 + i % 5, "abc"[i % 3]) + std::to_string(i % 17) + "\r\n";
  }
  const Sorted expected = SortWith(input, 1, DefaultScanChunkBytes, false);
  ASSERT_EQ(0, expected.exit) << expected.console;
  ASSERT_GT(expected.runFiles.size(), 3u);
  uint64_t starts = 0;
  {
    SortBench bench;
    bench.fake.machine.SetVariable(std::string(ThreadsVariable), "4");
    bench.SetInput(input);
    ASSERT_EQ(0, bench.ProcessInput());
    starts = bench.fake.threadStarter.Asked();
  }
  ASSERT_GT(starts, 0u);
  for (uint64_t refused = 0; refused <= starts; ++refused) {
    SCOPED_TRACE("refused from start " + std::to_string(refused));
    const Sorted actual = SortWith(input, 4, 64, false, 0, refused);
    EXPECT_EQ(expected.exit, actual.exit);
    EXPECT_EQ(expected.console, actual.console);
    EXPECT_TRUE(expected.runFiles == actual.runFiles);
    EXPECT_TRUE(expected.output == actual.output);
  }
}

// The names in the bench's directory once the run's end has removed what it made.
std::vector<std::string> LeftAfterTheRun(SortBench& bench) {
  bench.settings.Created->RemoveAll(bench.fake.fileSystem);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(bench.directory.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Memory refused at any allocation of the passes over an input scanned in chunks on
// four threads, the input read into memory in pieces first: the passes end as one
// thread's do, or in the heap overflow report, never in an abort, and leave nothing.
TEST(ChunkedSort, MemoryRefusedAnywhereInTheScanEndsInTheReportOrTheSort) {
  if (!AllocationFaults::InPlace()) GTEST_SKIP() << "no allocation can be refused in this build";
  std::string input;
  for (int i = 0; i < 120; ++i) {
    input += std::string(1 + i % 7, "abc"[i % 3]) + std::to_string(i) + "\r\n";
  }
  auto prepare = [&](SortBench& bench) {
    bench.fake.machine.SetVariable(std::string(ThreadsVariable), "4");
    bench.settings.ScanChunkBytes = 64;
    bench.SetInput(input);
  };
  SortBench reference;
  prepare(reference);
  ASSERT_EQ(0, reference.ProcessInput()) << reference.Console();
  const std::vector<std::string> untouched = LeftAfterTheRun(reference);
  const uint64_t stride = SlowBuild ? 7 : 1;
  int refusals = 0, reports = 0;
  for (uint64_t failing = 0;; failing += stride) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    SortBench bench;
    prepare(bench);
    int exit = 0;
    bool refused = false;
    {
      ScopedAllocationFault fault(failing);
      exit = bench.ProcessInput();
      refused = AllocationFaults::Refused();
    }
    if (!refused) break;
    ++refusals;
    if (exit == 0) {
      EXPECT_EQ(reference.Console(), bench.Console());
      EXPECT_EQ(reference.state.Totals.RecordsRead, bench.state.Totals.RecordsRead);
    } else {
      ++reports;
      EXPECT_EQ(203, exit);
      ExpectHeapOverflowReport(bench.Console());
    }
    EXPECT_EQ(untouched, LeftAfterTheRun(bench));
    ASSERT_LT(failing, 200000u);
  }
  EXPECT_GT(reports, 0);
  EXPECT_GT(refusals, 20);
}

}  // namespace
}  // namespace qdx::test
