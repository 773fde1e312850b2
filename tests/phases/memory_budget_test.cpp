// The memory budget: its values written as for sort -S, the default, the smallest
// budget, and the refusal of a value that is not a size, in both programs before any
// file is looked at.
#include "phases/memory_budget.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "estimator/command_line.h"
#include "sorter/command_line.h"
#include "tests/support/fakes.h"

namespace qdx::test {
namespace {

constexpr uint64_t KiB = uint64_t{1} << 10;
constexpr uint64_t Physical = 16 * 1000 * 1000 * 1000ULL + 37;  // not a multiple of 100

TEST(MemorySize, IsReadAsSortReadsItsSizeOption) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  };
  const Case cases[] = {
      {"1", KiB},  // no suffix: KiB
      {"0", 0},
      {"100b", 100},
      {"2K", 2 * KiB},
      {"2k", 2 * KiB},
      {"3M", 3 * KiB * KiB},
      {"1G", KiB * KiB * KiB},
      {"2g", 2 * KiB * KiB * KiB},
      {"1T", KiB * KiB * KiB * KiB},
      {"50%", Physical / 2},
      {"1%", Physical / 100},
      {"250%", Physical / 100 * 250 + Physical % 100 * 250 / 100},
      {"99999999999999999999999T", std::numeric_limits<uint64_t>::max()},
      {"18446744073709551615b", std::numeric_limits<uint64_t>::max()},
      {"", std::nullopt},
      {"G", std::nullopt},
      {"%", std::nullopt},
      {"12Q", std::nullopt},
      {"1.5G", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1G", std::nullopt},
      {"1G ", std::nullopt},
      {"1GB", std::nullopt},
      {"1B", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseMemorySize(c.text, Physical), c.bytes) << '"' << c.text << '"';
  }
}

// Unset and empty give the default, as for QUORDEX_THREADS; a budget below what a run
// needs is raised to it and holds no input.
TEST(MemoryBudget, DefaultsAndTheSmallestBudget) {
  struct Case {
    std::optional<std::string> value;
    uint64_t budget;
  };
  const Case cases[] = {
      {std::nullopt, DefaultMemoryBudget},
      {"", DefaultMemoryBudget},
      {"0", HeldRunMemory},
      {"1M", HeldRunMemory},
      {std::to_string(HeldRunMemory + 1) + "b", HeldRunMemory + 1},
      {"4G", uint64_t{4} << 30},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    if (c.value) fake.machine.SetVariable(std::string(MemoryVariable), *c.value);
    uint64_t budget = 0;
    EXPECT_EQ(fake.Run([&] { budget = MemoryBudget(fake.Get()); }), 0);
    EXPECT_EQ(budget, c.budget) << c.value.value_or("(unset)");
  }
  EXPECT_EQ(LargestHeldInput(HeldRunMemory), 0u);
  EXPECT_EQ(LargestHeldInput(HeldRunMemory + 1), 1u);
  EXPECT_EQ(LargestHeldInput(DefaultMemoryBudget), DefaultMemoryBudget - HeldRunMemory);
}

// A value that is not a size ends either program with one line before any file is looked
// at: the files named here do not exist, and are not reported. A good value reaches the
// settings of both.
TEST(MemoryBudget, IsCheckedFirstAndReachesBothPrograms) {
  const std::string refusal =
      "QUORDEX_MEMORY is not a size: \"2 GiB\". Write it as for sort -S, as 512M, 2G or 25%.\n";
  for (bool sorter : {true, false}) {
    SCOPED_TRACE(sorter ? "quordex" : "precalc");
    FakePlatform fake;
    fake.platform.arguments = {"missing.ctl", "missing.txt"};
    if (sorter) fake.platform.arguments.insert(fake.platform.arguments.end(), {"tmp", "out.txt"});
    fake.machine.SetVariable(std::string(MemoryVariable), "2 GiB");
    RunSettings run;
    EstimatorSettings estimate;
    auto check = [&] { sorter ? CheckCommandLine(fake.Get(), run) : CheckEstimatorCommandLine(fake.Get(), estimate); };
    EXPECT_EQ(fake.Run(check), 1);
    EXPECT_EQ(fake.ConsoleText(), refusal);
    EXPECT_EQ(fake.fileSystem.Created(), std::vector<std::string>{});

    FakePlatform good;
    good.platform.arguments = fake.platform.arguments;
    good.machine.SetVariable(std::string(MemoryVariable), "512M");
    auto checkGood = [&] {
      sorter ? CheckCommandLine(good.Get(), run) : CheckEstimatorCommandLine(good.Get(), estimate);
    };
    EXPECT_EQ(good.Run(checkGood), 1);  // now the missing control file
    EXPECT_EQ(good.ConsoleText(), "Can't find control file missing.ctl.\n");
    EXPECT_EQ(sorter ? run.LargestHeldInput : estimate.LargestHeldInput, (uint64_t{512} << 20) - HeldRunMemory);
  }
}

}  // namespace
}  // namespace qdx::test
