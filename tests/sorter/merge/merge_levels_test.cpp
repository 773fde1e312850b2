#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "phases/pass_loop.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

const std::string TooManyFiles =
    "Too many files open simultaneously!  Change CONFIG.SYS to specify FILES=20.\n";

// 400 records of short keys, many equal, in passes of about a dozen: 30 runs or more.
std::vector<std::string> ManyRunsRecords() {
  std::mt19937 random(5);
  std::vector<std::string> records;
  for (int i = 0; i < 400; ++i) {
    std::string record(1 + random() % 4, 'a');
    for (char& c : record) c = "abc"[random() % 3];
    records.push_back(record + "-" + std::to_string(i));
  }
  return records;
}

// Passes of twelve entries of at most 11 bytes; the key is the record's first 6 columns.
struct ManyRunsBench : SortBench {
  explicit ManyRunsBench(const std::vector<std::string>& records)
      : SortBench(SorterMemoryReserve + 260 + 12 * 11 - 1) {
    control.KeyField.FieldLength = 6;
    SetInput(DosText(records));
  }
};

std::vector<std::string> TemporaryFilesLeft(const SortBench& bench) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(bench.directory.Path())) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("QDXSPILL.") || name.starts_with("QDXMERGE.")) left.push_back(name);
  }
  return left;
}

// When only four run files may be open at once (besides the input and the output),
// the runs are merged in levels: the output, text or key entries, is the single-level
// merge's, every intermediate file has its line, and no temporary file is left.
TEST(MergeLevels, LevelsGiveTheSingleLevelOutputAndLeaveNoTemporaryFile) {
  const std::vector<std::string> records = ManyRunsRecords();
  for (bool keys : {false, true}) {
    SCOPED_TRACE(keys ? "keys" : "text");
    ManyRunsBench single(records);
    single.settings.KeysOutput = keys;
    std::string expected = single.Sort();
    ASSERT_GE(single.state.RunCount(), 30);
    if (!keys) {
      EXPECT_EQ(DosText(single.ExpectedOrder(records)), expected);
    }

    ManyRunsBench levels(records);
    levels.settings.KeysOutput = keys;
    ASSERT_EQ(0, levels.ProcessInput());
    levels.fake.consoleSink.Clear();
    levels.fake.fileSystem.LimitHandles(2 + 4);
    ASSERT_EQ(0, levels.Merge()) << levels.Console();
    EXPECT_EQ(expected, ReadFile(levels.settings.OutputFileName.Typed));
    EXPECT_GE(levels.fake.fileSystem.LimitRaised(), 1);
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFilesLeft(levels));
    const std::string merged = levels.settings.TempDirectory.Shown + "QDXMERGE.";
    EXPECT_TRUE(levels.Console().starts_with("\nMerging 3 temporary files into " + merged + "1 ...\n"))
        << levels.Console();
    // More intermediate files than the runs divided by three: some are merged again.
    EXPECT_NE(std::string::npos, levels.Console().find(merged + "12 ...\n")) << levels.Console();
    EXPECT_TRUE(levels.Console().ends_with(
        " ...\n\nRecords written into the output file: " + std::to_string(records.size()) + "\n"))
        << levels.Console();
  }
}

// Fewer than three files (two runs in, one out) cannot make a level: the advice, where
// a single-level merge gives it, and the run files kept.
TEST(MergeLevels, TooFewFilesForOneLevel) {
  ManyRunsBench bench(ManyRunsRecords());
  ASSERT_EQ(0, bench.ProcessInput());
  bench.fake.consoleSink.Clear();
  bench.fake.fileSystem.LimitHandles(2 + 2);
  EXPECT_EQ(1, bench.Merge());
  EXPECT_EQ("\nRecords written into the output file: \n" + TooManyFiles, bench.Console());
  EXPECT_TRUE(PathExists(bench.RunFile(1)));
}

TEST(MergeLevels, IntermediateFileFaults) {
  struct Case {
    std::string name;
    std::function<void(FaultyFileSystem&, const std::string&)> fault;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"disk full", [](FaultyFileSystem& f, const std::string& n) { f.DiskFullAfter(n, 10); },
       "The disk for temporary files is full.\n"},
      {"closing fails", [](FaultyFileSystem& f, const std::string& n) { f.FailClose(n, EIO); },
       "I/O error " + std::to_string(EIO) + " writing the temporary file.\n"},
      {"creating fails", [](FaultyFileSystem& f, const std::string& n) { f.FailCreate(n, EACCES); },
       "I/O error " + std::to_string(EACCES) + " opening the temporary file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManyRunsBench bench(ManyRunsRecords());
    ASSERT_EQ(0, bench.ProcessInput());
    bench.fake.consoleSink.Clear();
    bench.fake.fileSystem.LimitHandles(2 + 4);
    const std::string name = bench.directory / "QDXMERGE.1";
    c.fault(bench.fake.fileSystem, name);
    EXPECT_EQ(1, bench.Merge());
    EXPECT_EQ("\nMerging 3 temporary files into " + bench.settings.TempDirectory.Shown +
                  "QDXMERGE.1 ...\n" + c.message,
              bench.Console());
    EXPECT_TRUE(PathExists(bench.RunFile(1))) << "a failed merge keeps its run files";
  }
}

}  // namespace
}  // namespace qdx::test
