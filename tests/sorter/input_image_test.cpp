// The input read into memory in pieces on the run's pool: the same bytes and data end
// with any number of threads wanted or started, and a fault (a failed read, memory
// refused anywhere in the load) leaves nothing held, for the passes to read the file.
#include "sorter/input_image.h"

#include "phases/memory_budget.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "tests/support/allocation_faults.h"
#include "tests/support/fakes.h"
#include "tests/support/files.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

// Larger than the load shares among threads, with a Ctrl-Z in its fifth piece.
std::string LargeInput() {
  std::string text;
  for (int i = 0; text.size() < 5 * 1024 * 1024 + 12345; ++i) text += "record " + std::to_string(i) + "\r\n";
  text[4 * 1024 * 1024 + 777] = '\x1A';
  return text;
}

struct Loaded {
  bool held = false;
  std::string text;
  size_t dataEnd = 0;      // as a DOS file's
  size_t unixDataEnd = 0;  // as a Unix file's
};

Loaded Load(FakePlatform& fake, const std::string& name, uint64_t size) {
  std::unique_ptr<File> file;
  EXPECT_EQ(0, fake.fileSystem.OpenRead(name, file));
  InputImage image;
  Loaded loaded;
  loaded.held = image.Load(fake.pool, *file, size);
  EXPECT_EQ(loaded.held, image.Loaded());
  if (loaded.held) {
    loaded.text = std::string(image.Text());
    loaded.dataEnd = image.DataEnd(LineEndRule::Dos);
    loaded.unixDataEnd = image.DataEnd(LineEndRule::Unix);
  }
  return loaded;
}

// An input is held when it and what the run holds besides fit the budget, equal being
// enough; one byte less of budget reads it from its file, to the same output.
TEST(InputImage, IsHeldWhenItAndTheRunFitTheBudget) {
  std::string text;
  for (int i = 3000; i > 0; --i) text += "record " + std::to_string(i) + "\r\n";
  std::string output;
  for (uint64_t spare : {1, 0}) {
    SCOPED_TRACE(spare);
    SortBench bench;
    bench.SetInput(text);
    bench.settings.LargestHeldInput = LargestHeldInput(text.size() + HeldRunMemory - 1 + spare);
    const std::string sorted = bench.Sort();
    EXPECT_EQ(bench.state.Image.Loaded(), spare == 1);
    if (spare == 0) {
      EXPECT_TRUE(sorted == output);
    }
    output = sorted;
  }
}

TEST(InputImage, TheSameBytesAreHeldWithAnyThreadsWantedOrStarted) {
  ScratchDirectory directory;
  const std::string text = LargeInput();
  const std::string name = directory.Write("in.txt", text);
  struct Case {
    const char* threads;
    uint64_t refuseFrom;
  };
  for (const Case& c : {Case{"1", UINT64_MAX}, Case{"4", UINT64_MAX}, Case{"16", UINT64_MAX}, Case{"4", 0},
                        Case{"16", 2}}) {
    SCOPED_TRACE(std::string(c.threads) + " threads, refused from " + std::to_string(c.refuseFrom));
    FakePlatform fake;
    fake.machine.SetVariable(std::string(ThreadsVariable), c.threads);
    fake.threadStarter.RefuseFrom(c.refuseFrom);
    const Loaded loaded = Load(fake, name, text.size());
    ASSERT_TRUE(loaded.held);
    EXPECT_TRUE(loaded.text == text);
    EXPECT_EQ(4u * 1024 * 1024 + 777, loaded.dataEnd);
    EXPECT_EQ(text.size(), loaded.unixDataEnd);  // a Ctrl-Z ends no Unix file
  }
}

TEST(InputImage, APieceThatCannotBeReadLeavesNothingHeld) {
  ScratchDirectory directory;
  const std::string text = LargeInput();
  const std::string name = directory.Write("in.txt", text);
  for (const char* threads : {"1", "4"}) {
    FakePlatform fake;
    fake.machine.SetVariable(std::string(ThreadsVariable), threads);
    fake.fileSystem.FailReadAtAfter(name, 3 * 1024 * 1024 + 5, EIO);
    EXPECT_FALSE(Load(fake, name, text.size()).held) << threads;
  }
}

// Memory refused at any allocation of the load, on whichever thread: the input is not
// held, or held whole; the refusal never reaches the caller.
TEST(InputImage, MemoryRefusedAnywhereInTheLoadLeavesItWholeOrNotHeld) {
  if (!AllocationFaults::InPlace()) GTEST_SKIP() << "no allocation can be refused in this build";
  ScratchDirectory directory;
  const std::string text = LargeInput();
  const std::string name = directory.Write("in.txt", text);
  int refusals = 0;
  for (uint64_t failing = 0;; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    FakePlatform fake;
    fake.machine.SetVariable(std::string(ThreadsVariable), "4");
    std::unique_ptr<File> file;
    ASSERT_EQ(0, fake.fileSystem.OpenRead(name, file));
    InputImage image;
    bool held = false, refused = false;
    {
      ScopedAllocationFault fault(failing);
      EXPECT_NO_THROW(held = image.Load(fake.pool, *file, text.size()));
      refused = AllocationFaults::Refused();
    }
    if (!refused) break;
    ++refusals;
    if (held) {
      EXPECT_TRUE(image.Text() == text);
    }
    ASSERT_LT(failing, 10000u);
  }
  EXPECT_GT(refusals, 5);
}

}  // namespace
}  // namespace qdx::test
