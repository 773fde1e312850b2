// The check that an input is in order: the first record the sort would move before the
// one before it, by line number and text, under the orders the sort writes; and, for
// random inputs, "in order" exactly when the sort would give the kept records back as
// they are.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "sorter/order_check.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

// An empty disorder means "in order" only when exit is 0. A run that ended early leaves it empty
// too, so the tests look at exit first.
struct Checked {
  int exit = 0;
  std::optional<Disorder> disorder;
};

// FindDisorder runs inside the bench's Run, which hands back the exit code when the check ends the
// program. The assignment is then never reached and the disorder stays empty.
Checked Check(SortBench& bench) {
  Checked checked;
  checked.exit = bench.fake.Run([&] {
    checked.disorder = FindDisorder(bench.fake.Get(), bench.settings, bench.control, bench.engine);
  });
  return checked;
}

// The cases fill these members by position, so their order matters: reverse, unique, keepKeyless,
// fieldLength, line, text. Trailing ones left out keep the defaults, a forward order over a
// 255-column key with no disorder expected.
struct Case {
  const char* name;
  std::string input;
  bool reverse = false, unique = false, keepKeyless = false;
  int16_t fieldLength = 255;
  uint64_t line = 0;  // 0: in order
  std::string text{};
};

TEST(OrderCheck, FindsTheFirstRecordOutOfOrder) {
  const Case cases[] = {
      {"empty", ""},
      {"sorted, with ties", "a\nb\nb\nc\n"},
      {"one line without a line end", "z"},
      {"the first disorder of several", "a\nc\nb\na\n", false, false, false, 255, 3, "b"},
      {"a tie under unique", "a\nb\nb\nc\n", false, true, false, 255, 3, "b"},
      {"strictly ascending under unique", "a\nab\nb\n", false, true},
      {"a prefix after its longer key", "ab\na\n", false, false, false, 255, 2, "a"},
      {"reverse: descending with ties", "c\nb\nb\nab\na\n", true},
      {"reverse: a prefix before its longer key", "a\nab\n", true, false, false, 255, 2, "ab"},
      {"reverse: a tie under unique", "c\nb\nb\n", true, true, false, 255, 3, "b"},
      {"reverse: ascending", "a\nb\n", true, false, false, 255, 2, "b"},
      {"a keyless record is not written, so not in the way", "b\n\nc\n"},
      {"nor is it a record to compare with", "b\n\na\n", false, false, false, 255, 3, "a"},
      {"kept keyless, its empty key comes first", "b\n\nc\n", false, false, true, 255, 2, ""},
      {"kept keyless records tie under unique", std::string("\n\0\0\nb\n", 6), false, true, true, 255, 2,
       std::string("\0\0", 2)},
      {"the line end is not the line's", "b\r\na\r\n", false, false, false, 255, 2, "a"},
      {"equal keys by the field, lines unequal", "az\nab\n", false, false, false, 1},
      {"equal keys by the field under unique", "az\nab\n", false, true, false, 1, 2, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortBench bench;
    bench.SetInput(c.input);
    bench.settings.Reverse = c.reverse;
    bench.settings.Unique = c.unique;
    bench.control.KeepKeylessRecords = c.keepKeyless;
    bench.control.KeyField.FieldLength = c.fieldLength;
    const Checked checked = Check(bench);
    ASSERT_EQ(0, checked.exit) << bench.Console();
    if (c.line == 0) {
      // The message operand is evaluated only when the expectation fails, that is, when there is a
      // disorder to dereference.
      EXPECT_FALSE(checked.disorder.has_value()) << "line " << checked.disorder->LineNumber;
      continue;
    }
    ASSERT_TRUE(checked.disorder.has_value());
    EXPECT_EQ(c.line, checked.disorder->LineNumber);
    EXPECT_EQ(c.text, checked.disorder->Line);
  }
}

// A line far longer than the part of it that is keyed is reported whole.
TEST(OrderCheck, ALongLineIsGivenWhole) {
  SortBench bench;
  const std::string longLine = "a" + std::string(200000, 'q');
  bench.SetInput("b\n" + longLine + "\nc\n");
  const Checked checked = Check(bench);
  ASSERT_EQ(0, checked.exit) << bench.Console();
  ASSERT_TRUE(checked.disorder.has_value());
  EXPECT_EQ(2u, checked.disorder->LineNumber);
  // Compared inside EXPECT_TRUE so that a failure prints a size and not two texts of 200001
  // characters.
  EXPECT_TRUE(longLine == checked.disorder->Line) << checked.disorder->Line.size() << " bytes";
}

TEST(OrderCheck, AFileThatCannotBeReadEndsTheRunAndLeavesNothing) {
  {
    SortBench bench;
    bench.SetInput("a\nb\n");
    bench.fake.fileSystem.FailOpen(bench.InputName(), ENOENT);
    EXPECT_EQ(1, Check(bench).exit);
    EXPECT_EQ("Unable to open file " + bench.settings.InputFileName.Shown + ".\n", bench.Console());
  }
  {
    SortBench bench;
    std::string input;
    // 20000 lines of 5 bytes make 100000, so the fault at 70000 falls within the input. The lines
    // are all equal, so no disorder can end the check before it gets there.
    for (int i = 0; i < 20000; ++i) input += "line\n";
    bench.SetInput(input);
    bench.fake.fileSystem.FailReadAfter(bench.InputName(), 70000, EIO);
    EXPECT_EQ(EIO, Check(bench).exit);
    EXPECT_NE(std::string::npos, bench.Console().find("Runtime error ")) << bench.Console();
    // Only the sequence and the input are there.
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(bench.directory.Path()),
                               std::filesystem::directory_iterator()));
  }
}

struct Orders {
  bool reverse = false, unique = false, keepKeyless = false;
};

// The field length is left as the bench has it, so the sort, the kept lines and the check all
// build the same keys.
void Prepare(SortBench& bench, const Orders& orders, const std::string& input) {
  bench.settings.Reverse = orders.reverse;
  bench.settings.Unique = orders.unique;
  bench.control.KeepKeylessRecords = orders.keepKeyless;
  bench.SetInput(input);
}

std::string SortedBy(const Orders& orders, const std::string& input) {
  SortBench bench;
  Prepare(bench, orders, input);
  return bench.Sort();
}

// The lines of `input` that the sort keeps, in input order.
std::string KeptLines(const Orders& orders, const std::string& input) {
  // This bench never sorts; it only lends its control and engine, so that keys are built under the
  // same settings.
  SortBench bench;
  Prepare(bench, orders, input);
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  InternalKey key;
  std::string kept;
  for (size_t start = 0, end; start < input.size(); start = end + 1) {
    // Every line must end in a line feed. Without one, find gives npos, end + 1 wraps to 0 and the
    // loop starts over.
    end = input.find('\n', start);
    const std::string line = input.substr(start, end - start);
    // Ties are kept even under unique, so an input with a tie differs from its sorted output, just
    // as the check must then report a disorder.
    if (preparer.PrepareRecordKey(line, key) != KeyOutcome::KeyEmptyDiscarded) kept += line + "\n";
  }
  return kept;
}

std::optional<Disorder> DisorderIn(const Orders& orders, const std::string& input) {
  SortBench bench;
  Prepare(bench, orders, input);
  const Checked checked = Check(bench);
  // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded here
  // and the caller goes on.
  EXPECT_EQ(0, checked.exit) << bench.Console();
  return checked.disorder;
}

// Random inputs, half of them sorted once first: the check finds no disorder exactly
// when the sort writes the kept records as they stand, and never in the sort's output.
TEST(OrderCheck, AgreesWithTheSort) {
  // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
  std::mt19937 random(31);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const size_t records = random() % 12;
    for (size_t i = 0; i < records; ++i) {
      // Lines of zero to two letters from "ab" allow only seven different texts, which makes ties,
      // prefixes and keyless lines common.
      std::string line(random() % 3, 'a');
      for (char& c : line) c = "ab"[random() % 2];
      text += line + "\n";
    }
    for (bool reverse : {false, true}) {
      for (bool unique : {false, true}) {
        for (bool keepKeyless : {false, true}) {
          const Orders orders{reverse, unique, keepKeyless};
          SCOPED_TRACE("round " + std::to_string(round) + (reverse ? ", reverse" : "") +
                       (unique ? ", unique" : "") + (keepKeyless ? ", N" : ""));
          const std::string input = round % 2 == 1 ? SortedBy(orders, text) : text;
          const std::string sorted = SortedBy(orders, input);
          EXPECT_EQ(KeptLines(orders, input) == sorted, !DisorderIn(orders, input).has_value()) << input;
          EXPECT_FALSE(DisorderIn(orders, sorted).has_value()) << sorted;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qdx::test
