// The sorter as a program on inputs of many passes: every record sorted, none dropped,
// the output equal to an independent stable sort, and the same output when the open
// files are too few for a single merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/build_kind.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace qdx::test {
namespace {

// Letters a to z with their capitals folded in at the first level, and the digraphs ch
// and ll as letters of their own after c and l, in every spelling. Nothing else weighs.
std::string FoldedDigraphs() {
  std::string text;
  for (char c = 'a'; c <= 'z'; ++c) {
    char capital = static_cast<char>(c - 'a' + 'A');
    text += std::string(1, c) + " [ " + capital + " ]\r\n";
    if (c == 'c') text += "ch [ Ch CH cH ]\r\n";
    if (c == 'l') text += "ll [ Ll LL lL ]\r\n";
  }
  return text;
}

// The key under FoldedDigraphs, worked out apart from the engine: the letters folded to
// small ones, read left to right with ch and ll as one letter, each given its rank.
std::vector<int> IndependentKey(const std::string& record) {
  std::string small;
  for (char c : record.substr(0, 40)) {
    if (c >= 'A' && c <= 'Z') small += static_cast<char>(c - 'A' + 'a');
    else if (c >= 'a' && c <= 'z') small += c;
  }
  std::vector<int> key;
  for (size_t i = 0; i < small.size(); ++i) {
    int rank = (small[i] - 'a') * 2;
    if ((small[i] == 'c' && i + 1 < small.size() && small[i + 1] == 'h') ||
        (small[i] == 'l' && i + 1 < small.size() && small[i + 1] == 'l')) {
      ++rank;
      ++i;
    }
    key.push_back(rank);
  }
  return key;
}

// Seeded words of the letters that make digraphs, in both cases, each followed by its
// record number (digits weigh nothing, so equal words keep their input order).
std::vector<std::string> Records(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  const std::string letters = "aAcChHlLoOe";
  std::vector<std::string> records(count);
  for (size_t i = 0; i < count; ++i) {
    std::string word(1 + random() % 7, ' ');
    for (char& c : word) c = letters[random() % letters.size()];
    records[i] = word + " " + std::to_string(i);
  }
  return records;
}

std::string IndependentlySorted(const std::vector<std::string>& records) {
  std::vector<std::pair<std::vector<int>, size_t>> keyed;
  keyed.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) keyed.emplace_back(IndependentKey(records[i]), i);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text;
  for (const auto& [key, i] : keyed) text += records[i] + "\r\n";
  return text;
}

class LargeSort : public ::testing::Test {
 public:
  void SetUp() override {
    directory.Write("folded.seq", FoldedDigraphs());
    directory.Write("sort.ctl", DosText({"S folded.seq", "K 1 40"}));
    std::filesystem::create_directory(directory / "tmp");
  }
  // quordex into a new `output`, with at most `openFiles` open files (soft and hard
  // limit) when given.
  ProcessResult Sort(const std::string& output, int openFiles = 0) {
    std::filesystem::remove(directory / output);
    std::string command = "exec \"$0\" sort.ctl input.txt tmp " + output;
    if (openFiles > 0) command = "ulimit -n " + std::to_string(openFiles) + " && " + command;
    return RunProcess("/bin/sh", {"-c", command, QuordexPath}, "", directory.Path());
  }
  void ExpectAllSorted(size_t count, uint32_t seed) {
    std::vector<std::string> records = Records(count, seed);
    directory.Write("input.txt", DosText(records));
    ProcessResult result = Sort("out.txt");
    ASSERT_EQ(0, result.exitCode) << result.standardError;
    EXPECT_NE(std::string::npos, result.standardError.find(
                                     "Records written into the output file: " + std::to_string(count) + "\n"));
    EXPECT_TRUE(std::filesystem::is_empty(directory / "tmp"));
    EXPECT_TRUE(ReadFile(directory / "out.txt") == IndependentlySorted(records))
        << "the output differs from an independent stable sort";
  }

  ScratchDirectory directory;
};

TEST_F(LargeSort, OneRecordMoreThanElevenFullPasses) { ExpectAllSorted(11 * 16383 + 1, 3); }

// Shrunk in slow builds, where a million records would take minutes; it still needs
// more than a dozen passes there.
TEST_F(LargeSort, AMillionRecords) { ExpectAllSorted(SlowBuild ? 250000 : 1000000, 4); }

// A sanitiser's runtime needs free files of its own (it probes memory through a pipe)
// and reports errors that are not there when the sorter has taken every file it may
// open. The in-process merge tests hold the same cases with a fake handle limit.
constexpr const char* SanitiserNeedsFiles =
    "the sanitiser's runtime fails when the sorter has used up the open files";

// The smallest open-file limit at which quordex gets through the passes of a small
// input of three passes. The files the test process leaves open to its children count
// against the limit, so the test finds it instead of assuming it. At that limit the
// merge has only the input, the output and one run file open: too few for a level.
int SmallestLimitForThePasses(LargeSort& test, ProcessResult& atThatLimit) {
  test.directory.Write("input.txt", DosText(Records(3 * 16383, 6)));
  for (int limit = 4; limit < 64; ++limit) {
    atThatLimit = test.Sort("out.txt", limit);
    if (atThatLimit.standardError.find("Records written into the output file: ") != std::string::npos) {
      return limit;
    }
  }
  ADD_FAILURE() << "no open-file limit up to 64 lets the passes run";
  return 0;
}

// The advice comes after the merge's line, as when a single merge runs out of files.
TEST_F(LargeSort, TooFewOpenFilesForOneLevel) {
  if (SlowBuild) GTEST_SKIP() << SanitiserNeedsFiles;
  ProcessResult result;
  ASSERT_GT(SmallestLimitForThePasses(*this, result), 0);
  EXPECT_EQ(1, result.exitCode);
  EXPECT_TRUE(result.standardError.ends_with(
      "\nRecords written into the output file: \n"
      "Too many files open simultaneously!  Change CONFIG.SYS to specify FILES=20.\n"))
      << result.standardError;
}

// Four run files more than that, which the sorter cannot raise (the hard limit too is
// set), make the twenty runs merge in levels: the same output, a line for each
// intermediate file, nothing left behind.
TEST_F(LargeSort, LevelsForcedByTheOpenFileLimitGiveTheSameOutput) {
  if (SlowBuild) GTEST_SKIP() << SanitiserNeedsFiles;
  ProcessResult probe;
  int limit = SmallestLimitForThePasses(*this, probe);
  ASSERT_GT(limit, 0);
  directory.Write("input.txt", DosText(Records(20 * 16383, 5)));
  ProcessResult single = Sort("single.txt");
  ASSERT_EQ(0, single.exitCode) << single.standardError;
  ProcessResult levels = Sort("levels.txt", limit + 4);
  ASSERT_EQ(0, levels.exitCode) << levels.standardError;
  EXPECT_NE(std::string::npos, levels.standardError.find("QDXMERGE.1 ...\n"));
  EXPECT_EQ(std::string::npos, single.standardError.find("QDXMERGE"));
  EXPECT_TRUE(ReadFile(directory / "single.txt") == ReadFile(directory / "levels.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(directory / "tmp"));
}

}  // namespace
}  // namespace qdx::test
