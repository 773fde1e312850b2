// The pass loop's counts past 2^31 records, reached from totals that start near the
// limit (a real input of that many lines takes minutes to read).
#include "phases/pass_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

// Ignores each callback, because the counts under test are kept by RunPasses and come back in its
// totals.
class CountingHandler : public PassHandler {
 public:
  void OnRecord(const KeyedRecord&) override {}
  void OnRecords(const ScannedChunk&, size_t, size_t) override {}
  void EndPass(int32_t, uint16_t, bool) override {}
};

TEST(PassLoop, CountsPastTwoToTheThirtyFirstAreShownWhole) {
  SortBench bench;
  // Three records, of which the empty middle one has no key. The test therefore covers both the
  // read count and the discarded count.
  bench.SetInput("b\r\n\r\na\r\n");
  std::unique_ptr<File> file;
  ASSERT_EQ(0, bench.fake.fileSystem.OpenRead(bench.InputName(), file));
  TextReader input(*file);
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  CountingHandler handler;
  PassTotals start;
  // Starts at 2147483646, so the three records bring the count to 2147483649, past the int32_t
  // limit of 2147483647. The discarded count starts at that limit and the one empty record takes
  // it to 2147483648.
  start.RecordsRead = std::numeric_limits<int32_t>::max() - 1;
  start.RecordsDiscarded = std::numeric_limits<int32_t>::max();
  PassTotals totals;
  ASSERT_EQ(0, bench.fake.Run([&] {
    totals = RunPasses(bench.fake.console, input, preparer, 1 << 20, handler, "Test", start);
  })) << bench.Console();
  // A 32-bit count anywhere on the way would wrap to a negative number here or in the console text
  // below.
  EXPECT_EQ(int64_t{2147483649}, totals.RecordsRead);
  EXPECT_NE(std::string::npos, bench.Console().find("Record 2147483649\n"));
  EXPECT_NE(std::string::npos, bench.Console().find("Total number of records: 2147483649\n"));
  EXPECT_NE(std::string::npos,
            bench.Console().find("Records discarded because they lack keys: 2147483648\n"));
}

}  // namespace
}  // namespace qdx::test
