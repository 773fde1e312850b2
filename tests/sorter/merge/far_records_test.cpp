// Records that begin past 2^31 and 2^32 bytes into an input not held in memory: their
// locations and text go through the passes, the run files and the merge (in levels
// too) as those of a small input do.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/key_entry.h"
#include "platform/task_pool.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

constexpr uint64_t Past31 = (uint64_t{1} << 31) + 10;
constexpr uint64_t Past32 = (uint64_t{1} << 32) + 20;

// Lines of NUL bytes (no key, discarded) reach from the first records to past 2^31 and
// on to past 2^32; the records there include one longer than a chunk of the scan.
struct FarInput {
  std::string longRecord = "e" + std::string(200000, 'x');
  std::map<uint64_t, std::string> pieces = {
      {0, "d\r\nc\r\n"},
      {Past31, "\r\nb\r\n"},
      {Past32, "\r\n" + longRecord + "\r\na\r\n"}};
  uint64_t size = Past32 + 2 + longRecord.size() + 5;
};

// The carried locations of every entry of the run files the passes left.
std::set<uint64_t> CarriedLocations(const SortBench& bench) {
  std::set<uint64_t> locations;
  for (int pass = 1; pass <= bench.state.RunCount(); ++pass) {
    const std::string bytes = ReadFile(bench.RunFile(pass));
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t position = 0; position < bytes.size(); position += RunEntrySize(at + position, true)) {
      locations.insert(CarriedLocation(at + position + EntrySize(at + position)));
    }
  }
  return locations;
}

TEST(FarRecords, RecordsPastFourGiBAreSortedAsNearOnes) {
  const FarInput far;
  struct Case {
    unsigned threads;
    size_t handles;  // 0: as many as wanted
  };
  for (const Case& c : {Case{1, 0}, Case{4, 0}, Case{4, 5}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.handles) + " handles");
    SortBench bench;
    bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(c.threads));
    bench.LimitKeyMemory(260);  // one record a pass
    bench.SetInput("");
    bench.fake.fileSystem.Spread(bench.InputName(), far.size, far.pieces);
    ASSERT_EQ(0, bench.ProcessInput()) << bench.Console();
    EXPECT_TRUE(bench.state.CarriesText);
    EXPECT_EQ(5, bench.state.Totals.PassNumber);  // d, c, b, the long one, a
    EXPECT_EQ((std::set<uint64_t>{0, 3, Past31 + 2, Past32 + 2}), CarriedLocations(bench));
    if (c.handles != 0) bench.fake.fileSystem.LimitHandles(c.handles);
    bench.fake.consoleSink.Clear();
    ASSERT_EQ(0, bench.Merge()) << bench.Console();
    EXPECT_EQ(DosText({"a", "b", "c", "d", far.longRecord}), ReadFile(bench.settings.OutputFileName.Typed));
    EXPECT_EQ(c.handles != 0, bench.Console().find("QDXMERGE.1") != std::string::npos);
  }
}

}  // namespace
}  // namespace qdx::test
