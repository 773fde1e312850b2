#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "phases/pass_loop.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

// `count` distinct records of `length` characters, in falling order so the sort has
// work to do.
std::vector<std::string> FallingRecords(int count, size_t length) {
  std::vector<std::string> records;
  for (int i = count; i > 0; --i) {
    std::string number = std::to_string(1000000 + i);
    records.push_back(number + std::string(length > number.size() ? length - number.size() : 0, 'x'));
  }
  return records;
}

TEST(Passes, TranscriptOfPassesEndedByTheKeyMemory) {
  // 600 bytes of key memory hold four entries of 105 bytes: 600 - 4 * 105 < 260.
  SortBench bench(SorterMemoryReserve + 600);
  std::vector<std::string> records = FallingRecords(9, 100);
  bench.SetInput(DosText(records));
  ASSERT_EQ(0, bench.ProcessInput()) << bench.Console();
  EXPECT_EQ(
      "\nProcessing the file of records to be sorted ...\n"
      "\nSystem memory available: 600\n"
      "\nBeginning pass 1 ...\nRecord 4\nRecords processed in pass 1: 4\n"
      "Sorting the keys for pass 1 ...\nKey array scan 2\n"
      "Writing a temporary file for pass 1 ...\nRecord 4\n"
      "\nBeginning pass 2 ...\nRecord 8\nRecords processed in pass 2: 4\n"
      "Sorting the keys for pass 2 ...\nKey array scan 2\n"
      "Writing a temporary file for pass 2 ...\nRecord 4\n"
      "\nBeginning pass 3 ...\nRecord 9\nRecords processed in pass 3: 1\n"
      "Sorting the keys for pass 3 ...\nKey array scan \n"
      "\nThe entire file to be sorted has been processed.\nTotal number of records: 9\n",
      bench.Console());
  EXPECT_EQ(3, bench.state.Totals.PassNumber);
  EXPECT_EQ(2, bench.state.RunCount());
  EXPECT_EQ(1, bench.state.KeysInPass());
  EXPECT_EQ(600, bench.state.KeyMemorySize);
}

// Where passes end: after 16383 kept keys, after the record that leaves less than 260
// bytes of key memory, or at the end of the input, which makes a pass the last even
// when it is also full. Run files exist between the phases and are gone after the merge.
TEST(Passes, PassesRunFilesAndMergedOutput) {
  struct Case {
    std::string name;
    size_t keyMemory;
    int records;
    size_t length;
    std::vector<uint16_t> keysPerPass;
  };
  const std::vector<Case> cases = {
      {"key cap exactly", HeapSize - SorterMemoryReserve, 16383, 8, {16383}},
      {"key cap plus one", HeapSize - SorterMemoryReserve, 16384, 8, {16383, 1}},
      {"memory full at the end", 600, 8, 100, {4, 4}},
      {"one entry per pass", 260, 3, 10, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortBench bench(SorterMemoryReserve + c.keyMemory);
    std::vector<std::string> records = FallingRecords(c.records, c.length);
    bench.SetInput(DosText(records));
    ASSERT_EQ(0, bench.ProcessInput()) << bench.Console();
    const int passes = static_cast<int>(c.keysPerPass.size());
    EXPECT_EQ(passes, bench.state.Totals.PassNumber);
    EXPECT_EQ(passes - 1, bench.state.RunCount());
    EXPECT_EQ(c.keysPerPass.back(), bench.state.KeysInPass());
    for (int pass = 1; pass < passes; ++pass) {
      std::string run = ReadFile(bench.RunFile(pass));
      EXPECT_EQ(c.keysPerPass[pass - 1] * (c.length + 5), run.size()) << "pass " << pass;
      EXPECT_EQ(static_cast<int32_t>(run.size()), bench.state.Runs[pass - 1].RunFileSize);
    }
    EXPECT_FALSE(PathExists(bench.RunFile(passes)));

    bench.fake.consoleSink.Clear();
    ASSERT_EQ(0, bench.Merge()) << bench.Console();
    EXPECT_EQ(DosText(bench.ExpectedOrder(records)), ReadFile(bench.settings.OutputFileName.Typed));
    for (int pass = 1; pass < passes; ++pass) EXPECT_FALSE(PathExists(bench.RunFile(pass)));
  }
}

// One record more than eleven full passes: a twelfth pass, eleven run files, and every
// record in the output, in the order of an independent stable sort.
TEST(Passes, PassesGoOnUntilTheInputEnds) {
  SortBench bench;
  const int records180214 = 11 * MaxKeysPerPass + 1;
  std::vector<std::string> records = FallingRecords(records180214, 8);
  bench.SetInput(DosText(records));
  ASSERT_EQ(0, bench.ProcessInput()) << bench.Console();
  EXPECT_EQ(12, bench.state.Totals.PassNumber);
  EXPECT_EQ(11, bench.state.RunCount());
  for (int pass = 1; pass <= 11; ++pass) EXPECT_TRUE(PathExists(bench.RunFile(pass)));
  EXPECT_FALSE(PathExists(bench.RunFile(12)));
  const std::string tail =
      "Beginning pass 12 ...\nRecord 180214\nRecords processed in pass 12: 1\n"
      "Sorting the keys for pass 12 ...\nKey array scan \n"
      "\nThe entire file to be sorted has been processed.\n"
      "Total number of records: 180214\n";
  EXPECT_TRUE(bench.Console().ends_with(tail)) << bench.Console().substr(bench.Console().size() - 300);

  bench.fake.consoleSink.Clear();
  ASSERT_EQ(0, bench.Merge());
  EXPECT_EQ("\nRecords written into the output file: 180214\n", bench.Console());
  EXPECT_EQ(DosText(bench.ExpectedOrder(records)), ReadFile(bench.settings.OutputFileName.Typed));
  for (int pass = 1; pass <= 11; ++pass) EXPECT_FALSE(PathExists(bench.RunFile(pass)));
}

TEST(Passes, RefusalsBeforeThePasses) {
  struct Case {
    std::string name;
    size_t heapSize;
    bool inputExists;
    int exitCode;
    std::string consoleEnd;
  };
  const std::string missing = "Unable to open file ";
  const std::vector<Case> cases = {
      {"no input", HeapSize, false, 1, ""},
      {"no room for the reserve", NodeReservationSize + 16, true, 203,
       "\nRuntime error 203 at ProcessInput.\n"},
      {"key memory below one entry", SorterMemoryReserve + 259, true, 1,
       "System memory available: 259\n"
       "The memory available for keys is less than the 260 bytes of the largest key entry.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortBench bench(c.heapSize);
    if (c.inputExists) bench.SetInput(DosText({"b", "a"}));
    EXPECT_EQ(c.exitCode, bench.ProcessInput());
    std::string end = c.inputExists ? c.consoleEnd
                                    : "Unable to open file " + bench.settings.InputFileName.Shown + ".\n";
    EXPECT_TRUE(bench.Console().ends_with(end)) << bench.Console();
  }
}

TEST(Passes, RecordBeyondTheLargestLocationIsRefusedForKeysOutput) {
  SortBench bench;
  bench.settings.KeysOutput = true;
  // A sparse file: a short line, then a line of NUL bytes (no key, discarded) that
  // reaches past 2 GiB, then a record that would begin beyond the signed 32-bit range.
  const uint64_t far = 2147483648ull;
  {
    std::ofstream input(bench.InputName(), std::ios::binary);
    input << "a\r\n";
    input.seekp(static_cast<std::streamoff>(far));
    input << "\r\nb\r\n";
  }
  struct stat info;
  ASSERT_EQ(0, stat(bench.InputName().c_str(), &info));
  if (static_cast<uint64_t>(info.st_blocks) * 512 > far / 2) GTEST_SKIP() << "no sparse files here";
  EXPECT_EQ(1, bench.ProcessInput());
  EXPECT_TRUE(bench.Console().ends_with(
      "Record 3\n"
      "The file to be sorted is too large: a record begins at byte 2147483650,\n"
      "beyond the largest record location, 2147483647.\n"))
      << bench.Console();
}

}  // namespace
}  // namespace qdx::test
