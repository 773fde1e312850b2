#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/key_entry.h"
#include "phases/pass_loop.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

// Key memory for two entries of 260 bytes (600 - 2 * 260 < 260) or for many short ones.
constexpr size_t SmallKeyMemory = 600;

TEST(Merge, EqualKeysKeepInputOrderWithinAndAcrossPasses) {
  // The key is the first character only; passes of three entries of 6 bytes each.
  SortBench bench(SorterMemoryReserve + 260 + 3 * 6 - 1);
  bench.control.KeyField.FieldLength = 1;
  std::vector<std::string> records = {"b1", "a2", "b3", "a4", "a5", "b6", "a7", "c8", "b9", "a10"};
  bench.SetInput(DosText(records));
  EXPECT_EQ(DosText({"a2", "a4", "a5", "a7", "a10", "b1", "b3", "b6", "b9", "c8"}), bench.Sort());
  EXPECT_EQ(3, bench.state.RunCount());
}

// The heads of the runs carry their first 24 key bytes packed: keys that share a long
// start and differ first before, at and after that boundary, or not at all, spread
// over many passes, still come out in key order and equal keys in input order.
TEST(Merge, HeadsThatShareLongStartsAreOrderedByTheirWholeKeys) {
  std::mt19937 random(11);
  const std::string start(20, 's');
  std::vector<std::string> records(200);
  for (size_t i = 0; i < records.size(); ++i) {
    size_t length = 18 + random() % 14;  // around the 24 packed bytes
    std::string record = start.substr(0, std::min(length, start.size()));
    while (record.size() < length) record += "ab"[random() % 2];
    records[i] = record + (random() % 2 ? "" : "x");
  }
  SortBench bench(SorterMemoryReserve + 2000);
  bench.control.KeyField.FieldLength = 40;
  bench.SetInput(DosText(records));
  std::vector<std::string> expected = bench.ExpectedOrder(records);
  EXPECT_EQ(DosText(expected), bench.Sort());
  EXPECT_GE(bench.state.RunCount(), 3);
}

TEST(Merge, UnsignedBytesEmptyKeysFirstAndTheHighestKeyLast) {
  const std::string ff(255, '\xFF');
  std::vector<std::string> records = {ff + "1", "\x80", ff + "2", "", "\x7F", ff + "3",
                                      std::string("\0\0", 2), "\x7F\xFF", ff.substr(1), "A"};
  for (size_t keyMemory : {size_t{HeapSize - SorterMemoryReserve}, SmallKeyMemory}) {
    SCOPED_TRACE(keyMemory);
    SortBench bench(SorterMemoryReserve + keyMemory);
    bench.control.KeepKeylessRecords = true;
    bench.SetInput(DosText(records));
    std::string expected = DosText({"", std::string("\0\0", 2), "A", "\x7F", "\x7F\xFF", "\x80",
                                    ff.substr(1), ff + "1", ff + "2", ff + "3"});
    EXPECT_EQ(expected, bench.Sort());
    EXPECT_EQ("\nRecords written into the output file: 10\n", bench.Console());
  }
}

// Lines that break the old location arithmetic: bare line feeds, lines longer than 255
// and than 65536 characters, a last line cut by a Ctrl-Z and one with no line end.
TEST(Merge, TextRecordsAreCopiedWholeWhateverTheirLength) {
  const std::string longLine = std::string(1, 'm') + std::string(300, 'l');
  const std::string hugeLine = std::string(1, 'h') + std::string(70000, 'u') + '\n' + std::string(10, 'g');
  // The first line ends in CR LF, so the file is a DOS file and its bare line feeds are
  // characters of their records.
  const std::string input = longLine + "\r\n" + "z\ny\r\n" + hugeLine + "\r\n\rc\r\n" + "b last";
  const std::string expected =
      "\r\n" "b last\r\n" "c\r\n" + hugeLine + "\r\n" + longLine + "\r\n" "z\ny\r\n";
  for (bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "input held in memory" : "input read from its file");
    SortBench bench;
    bench.control.KeepKeylessRecords = true;
    if (!mapped) bench.settings.LargestHeldInput = 0;
    bench.SetInput(input);
    EXPECT_EQ(expected, bench.Sort());

    SortBench cut;
    if (!mapped) cut.settings.LargestHeldInput = 0;
    cut.SetInput("b\r\na\x1A" "after\r\n");
    EXPECT_EQ("a\r\nb\r\n", cut.Sort());
  }
}

TEST(Merge, KeyOutputHoldsEachEntryWithTheOffsetOfItsLine) {
  SortBench bench(SorterMemoryReserve + SmallKeyMemory);
  bench.settings.KeysOutput = true;
  const std::string input = "delta\r\n" + std::string(400, 'q') + "\r\nal\npha\r\nbeta\r\n";
  bench.SetInput(input);
  std::string keys = bench.Sort();

  struct Entry {
    uint32_t location;
    std::string key;
  };
  const std::vector<Entry> expected = {
      {409, "al\npha"}, {417, "beta"}, {0, "delta"}, {7, std::string(255, 'q')}};
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(keys.data());
  size_t at = 0;
  for (const Entry& entry : expected) {
    KeyEntry written;
    ASSERT_TRUE(DecodeKeyEntry(bytes + at, keys.size() - at, written)) << "at " << at;
    EXPECT_EQ(entry.location, static_cast<uint32_t>(written.Location));
    EXPECT_EQ(entry.key, written.Key);
    EXPECT_EQ(entry.key.substr(0, 3), input.substr(entry.location, 3));
    at += written.Size();
  }
  EXPECT_EQ(keys.size(), at);
}

TEST(Merge, NothingToWriteLeavesAnEmptyOutput) {
  for (std::string input : {"", "\x1A" "a\r\n", "\r\n\r\n"}) {
    SortBench bench;
    bench.SetInput(input);
    EXPECT_EQ("", bench.Sort());
    EXPECT_EQ("\nRecords written into the output file: \n", bench.Console());
  }
}

TEST(Merge, ReleasesTheKeyMemoryAndDeletesTheRunFiles) {
  SortBench bench(SorterMemoryReserve + SmallKeyMemory);
  bench.SetInput(DosText({"c", "b", "a"}));
  ASSERT_EQ(0, bench.ProcessInput());
  ASSERT_EQ(0, bench.state.RunCount()) << "the three short keys fit in one pass";
  EXPECT_EQ(0u, bench.fake.heap.FreeMemory());
  ASSERT_EQ(0, bench.Merge());
  EXPECT_EQ(SmallKeyMemory, bench.fake.heap.FreeMemory());
  EXPECT_EQ(nullptr, bench.state.KeyMemory);
}

TEST(Merge, ReopeningFailuresAreReported) {
  struct Case {
    std::string name;
    int error;
    std::string message;
  };
  const std::string advice =
      "Too many files open simultaneously!  Change CONFIG.SYS to specify FILES=20.\n";
  const std::vector<Case> cases = {
      {"run file", EACCES,
       "\nRecords written into the output file: \nI/O error " + std::to_string(EACCES) +
           " attempting to reopen the temporary file for pass 1.\n"},
      {"run file, no handle", EMFILE, "\nRecords written into the output file: \n" + advice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortBench bench(SorterMemoryReserve + SmallKeyMemory);
    bench.SetInput(DosText({std::string(255, 'b'), std::string(255, 'a'), std::string(255, 'c')}));
    ASSERT_EQ(0, bench.ProcessInput());
    ASSERT_EQ(1, bench.state.RunCount());
    bench.fake.fileSystem.FailOpen(bench.RunFile(1), c.error);
    bench.fake.consoleSink.Clear();
    EXPECT_EQ(1, bench.Merge());
    EXPECT_EQ(c.message, bench.Console());
    EXPECT_TRUE(PathExists(bench.RunFile(1))) << "a failed merge keeps its run files";
  }
}

// Failures of the files that the merge checks automatically end the program through
// the run-time error report with the system's error number.
TEST(Merge, FileFailuresAreRunTimeErrors) {
  struct Case {
    std::string name;
    bool keys;
    std::function<void(SortBench&)> fault;
    int error;
    std::string written;
  };
  auto output = [](SortBench& bench) { return bench.settings.OutputFileName.Typed; };
  const std::vector<Case> cases = {
      {"text, disk full", false,
       [&](SortBench& b) { b.fake.fileSystem.DiskFullAfter(output(b), 3); }, ENOSPC, "3"},
      {"keys, disk full", true,
       [&](SortBench& b) { b.fake.fileSystem.DiskFullAfter(output(b), 3); }, ENOSPC, "3"},
      {"text, closing fails", false,
       [&](SortBench& b) { b.fake.fileSystem.FailClose(output(b), EIO); }, EIO, "3"},
      {"keys, closing fails", true,
       [&](SortBench& b) { b.fake.fileSystem.FailClose(output(b), EIO); }, EIO, "3"},
      // The merge reads the passes' own file, so the fault is set before they open it.
      // The input cannot be held in memory then, so the merge reads each record from
      // the file, and the first one fails.
      {"reading the input fails", false, nullptr, EIO, ""},
      {"reading a run file fails", false,
       [](SortBench& b) { b.fake.fileSystem.FailReadAfter(b.RunFile(1), 0, EIO); }, EIO, ""},
      // The system's own number for a read beyond the end, not an errno.
      {"a run file cut short", false,
       [](SortBench& b) {
         std::filesystem::resize_file(b.RunFile(1), std::filesystem::file_size(b.RunFile(1)) - 1);
       },
       100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortBench bench(SorterMemoryReserve + SmallKeyMemory);
    bench.settings.KeysOutput = c.keys;
    bench.SetInput(DosText({std::string(255, 'b'), std::string(255, 'a'), std::string(255, 'c')}));
    if (!c.fault) bench.fake.fileSystem.FailReadAtAfter(bench.InputName(), 0, EIO);
    ASSERT_EQ(0, bench.ProcessInput());
    ASSERT_EQ(1, bench.state.RunCount());
    if (c.fault) c.fault(bench);
    bench.fake.consoleSink.Clear();
    EXPECT_EQ(c.error, bench.Merge());
    EXPECT_EQ("\nRecords written into the output file: " + c.written + "\nRuntime error " +
                  std::to_string(c.error) + " at MergeAndWrite.\n",
              bench.Console());
  }
}

}  // namespace
}  // namespace qdx::test
