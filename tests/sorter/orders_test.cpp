// The reverse and unique orders through every road of the passes and the merge, text
// and /KEYS output, against an order made here from the engine's keys: reverse is the
// forward order with its runs of equal keys put the other way round (each run still in
// input order), unique the first record of each run. GNU sort, where its byte order is
// ours, says the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/task_pool.h"
#include "sorter/output_file.h"
#include "tests/sorter/sort_bench.h"
#include "tests/support/allocation_faults.h"

namespace qdx::test {
namespace {

// A record the sort keeps: its key as the engine builds it, its line and where it begins.
struct Kept {
  std::string key;
  std::string line;
  uint64_t location = 0;
};

bool KeyBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// The kept records of a Unix text `input`, in input order.
std::vector<Kept> KeptRecords(SortBench& bench, const std::string& input) {
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  std::vector<Kept> kept;
  InternalKey key;
  for (size_t start = 0; start < input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    if (preparer.PrepareRecordKey(std::string_view(line).substr(0, 255), key) != KeyOutcome::KeyEmptyDiscarded) {
      kept.push_back({std::string(key.View()), line, start});
    }
    start = end + 1;
  }
  return kept;
}

std::vector<Kept> Forward(std::vector<Kept> kept) {
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return KeyBefore(a.key, b.key); });
  return kept;
}

// The runs of equal keys of `order` the other way round, each run as it was.
std::vector<Kept> RunsReversed(const std::vector<Kept>& order) {
  std::vector<Kept> reversed;
  for (size_t end = order.size(); end > 0;) {
    size_t start = end - 1;
    while (start > 0 && order[start - 1].key == order[end - 1].key) --start;
    reversed.insert(reversed.end(), order.begin() + static_cast<std::ptrdiff_t>(start),
                    order.begin() + static_cast<std::ptrdiff_t>(end));
    end = start;
  }
  return reversed;
}

std::vector<Kept> FirstOfEachKey(const std::vector<Kept>& order) {
  std::vector<Kept> first;
  for (const Kept& record : order) {
    if (first.empty() || first.back().key != record.key) first.push_back(record);
  }
  return first;
}

// The output file of `order`: its lines, or its KeyEntries.
std::string OutputOf(const std::vector<Kept>& order, bool keys) {
  std::string bytes;
  for (const Kept& record : order) {
    if (!keys) {
      bytes += record.line + "\n";
      continue;
    }
    uint8_t entry[LargestEntrySize];
    const size_t size = EncodeKeyEntry(entry, static_cast<int32_t>(record.location),
                                       reinterpret_cast<const uint8_t*>(record.key.data()),
                                       static_cast<uint8_t>(record.key.size()));
    bytes.append(reinterpret_cast<const char*>(entry), size);
  }
  return bytes;
}

// One way through the sorter, as the settings force it.
struct Road {
  const char* name;
  unsigned threads;
  bool manyPasses;  // a small key memory: run files and a merge of them
  bool notHeld;     // the input read by position, text carried through the runs
  bool levels;      // too few files open at once: merges into intermediate files first
  bool placed;      // the output written under a temporary name and put in place
  bool shared;      // the last merge is shared among threads
};

const Road Roads[] = {
    {"one pass in memory", 1, false, false, false, true, false},
    {"passes and one merge", 1, true, false, false, true, false},
    {"passes merged in levels", 1, true, false, true, true, false},
    {"threads, a shared merge", 4, true, false, false, true, true},
    {"threads, a stream output copied in batches", 4, true, false, false, false, false},
    {"threads, levels, a shared merge", 4, true, false, true, true, true},
    {"not held, one thread", 1, true, true, false, true, false},
    {"not held, threads, a shared merge", 4, true, true, false, true, true},
    {"not held, threads, levels", 4, true, true, true, true, true},
};

struct Mode {
  bool reverse, unique;
};
const Mode Modes[] = {{false, false}, {true, false}, {false, true}, {true, true}};

std::string ModeName(const Mode& mode, bool keys) {
  return std::string(mode.reverse ? "reverse" : "forward") + (mode.unique ? ", unique" : "") +
         (keys ? ", /KEYS" : "");
}

struct Input {
  const char* name;
  std::string text;
  int16_t fieldLength = 255;  // the key: the first this many columns
};

// Short lines from few letters: heavy ties, keys that are prefixes of others, and lines
// without a key (empty, or NUL bytes only, which weigh nothing).
std::string TiesAndPrefixes(uint32_t seed, size_t records) {
  const std::string words[] = {"a", "ab", "abc", "b", "ba", "bab", "c", "", std::string("\0\0", 2)};
  std::mt19937 random(seed);
  std::string text;
  for (size_t i = 0; i < records; ++i) text += words[random() % std::size(words)] + "\n";
  return text;
}

// Keys longer than the packed starts of the sort (12 bytes) and of the merge's heads
// (24): they differ only past them, or one is the start of another there.
std::string LongSharedStarts(uint32_t seed, size_t records) {
  const std::string start(23, 'k');
  static const char* const ends[] = {"", "a", "ab", "b", "\x01", "\xff", "\xff\xff"};
  std::mt19937 random(seed);
  std::string text;
  for (size_t i = 0; i < records; ++i) {
    text += start.substr(0, 10 + random() % 14) + ends[random() % std::size(ends)] + "\n";
  }
  return text;
}

// Every record has the key "x": the output is the input, whatever the order.
std::string OneKey(size_t records) {
  std::string text;
  for (size_t i = 0; i < records; ++i) {
    text += 'x';
    text += std::to_string(i);
    text += '\n';
  }
  return text;
}

std::vector<Input> Inputs() {
  return {
      {"ties and prefixes", TiesAndPrefixes(7, 300)},
      {"long shared starts", LongSharedStarts(11, 250)},
      {"one key", OneKey(200), 1},
      {"two-column keys", TiesAndPrefixes(3, 200) + "abz\nabq\nb\n", 2},
      {"empty", ""},
  };
}

struct Sorted {
  int exit = 0;
  std::string output, console;
  bool shared = false;
  bool runs = false;
};

// The key memory of the many-pass roads: about twenty short records a pass.
constexpr size_t SmallKeyMemory = 400;

Sorted SortOn(const Road& road, const Input& input, bool keepKeyless, const Mode& mode, bool keys) {
  SortBench bench;
  bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(road.threads));
  if (road.manyPasses) bench.LimitKeyMemory(SmallKeyMemory);
  bench.control.KeyField.FieldLength = input.fieldLength;
  bench.control.KeepKeylessRecords = keepKeyless;
  bench.settings.KeysOutput = keys;
  bench.settings.Reverse = mode.reverse;
  bench.settings.Unique = mode.unique;
  bench.settings.ScanChunkBytes = 64;
  bench.settings.SmallestSharedMerge = 0;
  bench.settings.PartEntriesPerSource = 1;
  if (road.notHeld) bench.settings.LargestHeldInput = 0;
  bench.SetInput(input.text);
  Sorted sorted;
  sorted.exit = bench.ProcessInput();
  if (sorted.exit != 0) {
    sorted.console = bench.Console();
    return sorted;
  }
  sorted.runs = bench.state.RunCount() > 0;
  if (road.levels) bench.fake.fileSystem.LimitHandles(2 + 4);
  bench.fake.consoleSink.Clear();
  if (road.placed) {
    EXPECT_EQ(0, CreateOutputFile(bench.fake.fileSystem, bench.settings));
    sorted.exit = bench.fake.Run([&] { MergeAndWrite(bench.fake.Get(), bench.settings, bench.state); });
  } else {
    sorted.exit = bench.Merge();
  }
  sorted.console = bench.Console();
  for (int run = 1; run <= bench.state.RunCount(); ++run) {
    const std::string merged = bench.directory / ("QDXMERGE." + std::to_string(run));
    sorted.shared = sorted.shared || bench.fake.fileSystem.PositionedReads(bench.RunFile(run)) > 0 ||
                    bench.fake.fileSystem.PositionedReads(merged) > 0;
  }
  if (bench.settings.OutputFile) (void)bench.settings.OutputFile->Close();
  sorted.output = ReadFile(bench.settings.OutputFileName.Typed);
  bench.settings.Created->RemoveAll(bench.fake.fileSystem);
  return sorted;
}

TEST(SortOrders, ReverseAndUniqueHoldOnEveryRoad) {
  for (const Input& input : Inputs()) {
    for (bool keepKeyless : {false, true}) {
      SortBench model;
      model.control.KeyField.FieldLength = input.fieldLength;
      model.control.KeepKeylessRecords = keepKeyless;
      const std::vector<Kept> forward = Forward(KeptRecords(model, input.text));
      for (const Mode& mode : Modes) {
        std::vector<Kept> expected = mode.reverse ? RunsReversed(forward) : forward;
        if (mode.unique) expected = FirstOfEachKey(expected);
        for (bool keys : {false, true}) {
          const std::string wanted = OutputOf(expected, keys);
          for (const Road& road : Roads) {
            SCOPED_TRACE(std::string(input.name) + (keepKeyless ? ", N" : "") + ", " + ModeName(mode, keys) +
                         ", " + road.name);
            const Sorted sorted = SortOn(road, input, keepKeyless, mode, keys);
            ASSERT_EQ(0, sorted.exit) << sorted.console;
            EXPECT_TRUE(wanted == sorted.output) << "outputs differ";
            // The console counts what was written (no count before the first record).
            const std::string count = expected.empty() ? "" : std::to_string(expected.size());
            EXPECT_NE(std::string::npos, sorted.console.find("Records written into the output file: " + count + "\n"))
                << sorted.console;
            EXPECT_EQ(road.manyPasses && !input.text.empty(), sorted.runs);
            EXPECT_EQ(road.shared && sorted.runs, sorted.shared);
          }
        }
      }
    }
  }
}

// Memory refused anywhere in a shared unique and reverse merge ends as a shortage of
// memory, or in the whole output: a part's task refused takes the merge on to one
// thread from that part on, which must leave out the same records.
TEST(SortOrders, AUniqueSharedMergeGoneOnAloneLeavesOutTheSameRecords) {
  if (!AllocationFaults::InPlace()) GTEST_SKIP() << "no allocation faults here";
  const Input input{"ties and prefixes", TiesAndPrefixes(5, 400)};
  const Mode mode{true, true};
  const Sorted single = SortOn(Roads[1], input, true, mode, false);
  ASSERT_EQ(0, single.exit) << single.console;
  int whole = 0;
  bool refused = true;
  for (uint64_t n = 0; refused; n += 3) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    SortBench bench;
    bench.fake.machine.SetVariable(std::string(ThreadsVariable), "4");
    bench.LimitKeyMemory(SmallKeyMemory);
    bench.control.KeepKeylessRecords = true;
    bench.settings.Reverse = bench.settings.Unique = true;
    bench.settings.SmallestSharedMerge = 0;
    bench.settings.PartEntriesPerSource = 1;
    bench.SetInput(input.text);
    ASSERT_EQ(0, bench.ProcessInput());
    ASSERT_EQ(0, CreateOutputFile(bench.fake.fileSystem, bench.settings));
    int exit = 0;
    {
      ScopedAllocationFault fault(n);
      exit = bench.fake.Run([&] { MergeAndWrite(bench.fake.Get(), bench.settings, bench.state); });
      refused = AllocationFaults::Refused();
    }
    if (exit == 0) {
      ++whole;
      EXPECT_TRUE(single.output == ReadFile(bench.settings.OutputFileName.Typed)) << "outputs differ";
    } else {
      EXPECT_EQ(203, exit) << bench.Console();
    }
    if (bench.settings.OutputFile) (void)bench.settings.OutputFile->Close();
    bench.settings.Created->RemoveAll(bench.fake.fileSystem);
  }
  EXPECT_GT(whole, 1);
}

// GNU sort's output for `options` over the file `input`, in the C locale.
std::string GnuSort(const std::string& options, const std::string& input) {
  const std::string command = "LC_ALL=C sort " + options + " '" + input + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(sort not run)";
  std::string output;
  char buffer[4096];
  for (size_t moved; (moved = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, moved);
  pclose(pipe);
  return output;
}

// With every byte its own weight, keys are the lines' bytes, and the order is GNU
// sort's in the C locale; an empty line is kept with an empty key (N).
TEST(SortOrders, ReverseAndUniqueAgreeWithGnuSort) {
  if (std::system("LC_ALL=C sort --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no GNU sort";
  std::mt19937 random(99);
  std::string text;
  for (int i = 0; i < 600; ++i) {
    std::string line(random() % 4, 'a');
    for (char& c : line) c = "ab~"[random() % 3];
    text += line + "\n";
  }
  const Input input{"random short lines", text};
  const struct {
    Mode mode;
    const char* options;
  } cases[] = {{{true, false}, "-s -r"}, {{false, true}, "-s -u"}, {{true, true}, "-s -r -u"}};
  for (const auto& c : cases) {
    SortBench gnu;
    gnu.SetInput(text);
    const std::string expected = GnuSort(c.options, gnu.InputName());
    for (const Road& road : {Roads[0], Roads[3], Roads[7]}) {
      SCOPED_TRACE(std::string(c.options) + ", " + road.name);
      const Sorted sorted = SortOn(road, input, true, c.mode, false);
      ASSERT_EQ(0, sorted.exit) << sorted.console;
      EXPECT_TRUE(expected == sorted.output) << "differs from sort " << c.options;
    }
  }
}

}  // namespace
}  // namespace qdx::test
