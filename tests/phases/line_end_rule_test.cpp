// The one rule of text files through every road that reads an input: the reader on a
// file and on text in memory, the chunk scans in memory and by position, the
// estimator's simulation and the sorter's passes and merge. Each file of the table puts
// its deciding byte (the first line end, or a stray carriage return or Ctrl-Z) just
// before, on and just after the edge of the first 64 KiB chunk (and of the reader's
// first block); every road must give the lines that the rule, written out on its own
// below, gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/key_entry.h"
#include "phases/pass_loop.h"
#include "platform/task_pool.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

constexpr size_t Edge = DefaultScanChunkBytes;

struct Line {
  uint64_t start = 0;
  std::string text;  // whole
};

struct Lines {
  LineEndRule rule = LineEndRule::Unix;
  std::vector<Line> lines;
};

// The rule byte by byte: the first CR, LF or Ctrl-Z decides; a Unix file's lines end at
// each LF and run to the file's end; a DOS file's end at each CR, with an LF right
// after it, and its data at the first Ctrl-Z.
Lines ByTheRule(const std::string& bytes) {
  Lines result;
  const size_t decider = bytes.find_first_of("\r\n\x1A");
  result.rule = decider != std::string::npos && bytes[decider] != '\n' ? LineEndRule::Dos : LineEndRule::Unix;
  const bool dos = result.rule == LineEndRule::Dos;
  const size_t end = dos ? std::min(bytes.find('\x1A'), bytes.size()) : bytes.size();
  for (size_t at = 0; at < end;) {
    const size_t stop = std::min(bytes.find(dos ? '\r' : '\n', at), end);
    result.lines.push_back({at, bytes.substr(at, stop - at)});
    at = stop + 1;
    if (dos && at < end && bytes[at] == '\n') ++at;
  }
  return result;
}

// Lines of `prefix` and then numbered records, each ended by `end`, and a last line of
// `pad` letters left open, so that the next byte falls at offset `at`.
std::string LinesTo(const std::string& prefix, const std::string& end, size_t at, std::string& pad) {
  std::string text = prefix;
  for (int n = 0; text.size() + 40 < at; ++n) text += "record " + std::to_string(n * 7919 % 10007) + end;
  pad = std::string(at - text.size(), 'p');
  return text + pad;
}

struct TextFile {
  std::string name;
  std::string bytes;
  LineEndRule rule;
  std::vector<std::string> lastLines;  // the file's last lines, whole, told by hand
};

std::vector<TextFile> Files() {
  constexpr LineEndRule Dos = LineEndRule::Dos, Unix = LineEndRule::Unix;
  std::vector<TextFile> files = {
      {"empty", "", Unix, {}},
      {"a Ctrl-Z at the start", "\x1A" "abc\nd\n", Dos, {}},
  };
  for (size_t at : {Edge - 1, Edge, Edge + 1}) {
    const std::string where = " at " + std::to_string(at);
    const std::string q(at, 'q');
    std::string pad;
    std::string lf = LinesTo("", "\n", at, pad);
    files.push_back({"LF, a CR LF line" + where, lf + "\r\nafter\nmore\n", Unix, {pad + "\r", "after", "more"}});
    files.push_back({"LF, a CR alone" + where, lf + "\rmiddle\nafter\n", Unix, {pad + "\rmiddle", "after"}});
    files.push_back({"LF, a Ctrl-Z inside" + where, lf + "\x1A" "middle\nafter\n", Unix,
                     {pad + "\x1A" "middle", "after"}});
    // A line that runs on past the bytes read with its chunk, its Ctrl-Z among those read
    // on to measure it.
    const std::string longLine = std::string(300, 'l') + "\x1A" "tail";
    files.push_back({"LF, a long line with a Ctrl-Z" + where, lf + longLine + "\nafter\n", Unix,
                     {pad + longLine, "after"}});
    files.push_back({"LF, a Ctrl-Z last" + where, lf + "\x1A", Unix, {pad + "\x1A"}});
    files.push_back({"LF, a Ctrl-Z line last" + where, lf + "\n\x1A", Unix, {pad, "\x1A"}});
    files.push_back({"first line ends in LF" + where, q + "\nb\r\nc\x1A" "d\n", Unix, {q, "b\r", "c\x1A" "d"}});
    files.push_back({"first line ends in CR" + where, q + "\rb\nc\r\nd\r", Dos, {q, "b\nc", "d"}});
    files.push_back({"first line ends in CR LF" + where, q + "\r\nb\nc\r\n", Dos, {q, "b\nc"}});
    files.push_back({"a Ctrl-Z before any line end" + where, q + "\x1A" "rest\nmore\r\n", Dos, {q}});
    files.push_back({"none of the three" + where, q + "z", Unix, {q + "z"}});
    std::string crlf = LinesTo("first\r\n", "\r\n", at, pad);
    files.push_back({"CR LF, a bare LF" + where, crlf + "\nrest\r\nlast\r\n", Dos, {pad + "\nrest", "last"}});
    files.push_back({"CR LF, a Ctrl-Z" + where, crlf + "\x1A" "never read\r\n", Dos, {pad}});
  }
  return files;
}

// The key entries the passes store for `lines` under the bench's identity sequence,
// keyless records kept: each line's start and its first 255 characters.
std::string EntriesOf(const Lines& expected) {
  std::string entries;
  for (const Line& line : expected.lines) {
    uint8_t entry[LargestEntrySize];
    const std::string key = line.text.substr(0, MaxLineLength);
    EncodeKeyEntry(entry, static_cast<int32_t>(line.start), reinterpret_cast<const uint8_t*>(key.data()),
                   static_cast<uint8_t>(key.size()));
    entries.append(reinterpret_cast<const char*>(entry), EntrySize(entry));
  }
  return entries;
}

uint64_t TotalLength(const Lines& expected) {
  uint64_t total = 0;
  for (const Line& line : expected.lines) total += line.text.size();
  return total;
}

// The entries and the record figures a chunked scan gives.
class EntryLog : public PassHandler {
 public:
  void OnRecord(const KeyedRecord&) override { ADD_FAILURE() << "read line by line"; }
  void OnRecords(const ScannedChunk& chunk, size_t first, size_t end) override {
    const uint8_t* from = chunk.Entries() + chunk.EntryStart(chunk.KeptBefore[first]);
    const uint8_t* to = chunk.Entries() + chunk.EntryStart(chunk.KeptBefore[end]);
    entries.append(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from));
  }
  void OnChunkTaken(const ScannedChunk& chunk) override { figures.Add(chunk.Figures); }
  void EndPass(int32_t, uint16_t, bool) override {}

  std::string entries;
  RecordFigures figures;
};

class LineEndRuleRoads : public ::testing::Test {
 protected:
  static void SetUpBench(SortBench& bench, const TextFile& file, unsigned threads) {
    bench.control.KeepKeylessRecords = true;
    bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
    bench.SetInput(file.bytes);
  }

  // The reader on the file and on the text in memory.
  static void ExpectTheReaderGives(const TextFile& file, const Lines& expected) {
    SortBench bench;
    bench.SetInput(file.bytes);
    std::unique_ptr<File> input;
    ASSERT_EQ(0, bench.fake.fileSystem.OpenRead(bench.InputName(), input));
    TextReader fromFile(*input);
    TextReader inMemory(std::string_view{file.bytes});
    for (TextReader* reader : {&fromFile, &inMemory}) {
      SCOPED_TRACE(reader == &fromFile ? "the reader on the file" : "the reader in memory");
      std::vector<uint64_t> starts, lengths;
      std::vector<std::string> texts;
      std::string line;
      while (!reader->AtEnd()) {
        ASSERT_EQ(0, reader->ReadLine(line));
        starts.push_back(reader->LineStart());
        lengths.push_back(reader->LineLength());
        texts.push_back(line);
      }
      EXPECT_EQ(0, reader->Error());
      EXPECT_EQ(expected.rule, reader->Rule());
      ASSERT_EQ(expected.lines.size(), texts.size());
      for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(expected.lines[i].start, starts[i]) << "line " << i;
        EXPECT_EQ(expected.lines[i].text.size(), lengths[i]) << "line " << i;
        EXPECT_TRUE(expected.lines[i].text.substr(0, MaxLineLength) == texts[i]) << "line " << i;
      }
    }
  }

  // The chunk scans, in memory and by position, each under the rule the reader decides.
  static void ExpectTheChunkScansGive(const TextFile& file, const Lines& expected) {
    for (bool byPosition : {false, true}) {
      SCOPED_TRACE(byPosition ? "the chunks read by position" : "the chunks in memory");
      SortBench bench;
      SetUpBench(bench, file, 4);
      KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
      const LineEndRule rule = TextReader(std::string_view{file.bytes}).Rule();
      std::unique_ptr<File> input;
      ASSERT_EQ(0, bench.fake.fileSystem.OpenRead(bench.InputName(), input));
      EntryLog log;
      PassTotals totals;
      bool whole = true;
      ASSERT_EQ(0, bench.fake.Run([&] {
        const ChunkScanSettings scan{DefaultScanChunkBytes, true};
        if (byPosition) {
          whole = RunPassesInFile(bench.fake.console, bench.fake.pool, *input, file.bytes.size(), rule,
                                  preparer, 1 << 30, log, scan, totals);
        } else {
          totals = RunPassesInMemory(bench.fake.console, bench.fake.pool, file.bytes, rule, preparer,
                                     1 << 30, log, scan);
        }
      })) << bench.Console();
      EXPECT_TRUE(whole);
      EXPECT_EQ(static_cast<int64_t>(expected.lines.size()), totals.RecordsRead);
      EXPECT_TRUE(EntriesOf(expected) == log.entries) << "the records' starts or texts differ";
      EXPECT_EQ(static_cast<int64_t>(TotalLength(expected)), log.figures.KeptLineLength);
    }
  }

  // The estimator's simulation, line by line on one thread and in chunks by position on
  // several.
  static void ExpectPrecalcCounts(const TextFile& file, const Lines& expected) {
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads for the estimator");
      SortBench bench;
      SetUpBench(bench, file, threads);
      EstimatorStatistics statistics;
      ASSERT_EQ(0, bench.Estimate(statistics)) << bench.Console();
      EXPECT_EQ(static_cast<int64_t>(expected.lines.size()), statistics.Totals.RecordsRead);
      EXPECT_EQ(static_cast<int64_t>(TotalLength(expected)), statistics.TotalRecordLength);
      EXPECT_EQ(static_cast<int32_t>(WrittenLineEnd(expected.rule).size()), statistics.LineEndLength);
    }
  }

  // The sorter's passes and merge, the input held in memory or read from its file, on
  // one thread and on several: the whole records in key order, each ended as the
  // input's lines are.
  static void ExpectTheSorterWrites(const TextFile& file, const Lines& expected) {
    std::vector<std::string> records;
    for (const Line& line : expected.lines) records.push_back(line.text);
    for (bool held : {true, false}) {
      for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::string(held ? "held" : "read from its file") + " on " + std::to_string(threads));
        SortBench bench;
        SetUpBench(bench, file, threads);
        if (!held) bench.settings.LargestHeldInput = 0;
        std::string wanted;
        for (const std::string& record : bench.ExpectedOrder(records)) {
          wanted += record + std::string(WrittenLineEnd(expected.rule));
        }
        EXPECT_TRUE(wanted == bench.Sort()) << "the output differs";
      }
    }
  }
};

TEST_F(LineEndRuleRoads, EveryRoadReadsTheLinesOfTheFirstLineEndsRule) {
  for (const TextFile& file : Files()) {
    SCOPED_TRACE(file.name);
    const Lines expected = ByTheRule(file.bytes);
    // The rule as written out above, against what was told by hand.
    EXPECT_EQ(file.rule, expected.rule);
    ASSERT_GE(expected.lines.size(), file.lastLines.size());
    if (file.lastLines.empty()) {
      EXPECT_TRUE(expected.lines.empty());
    }
    for (size_t i = 0; i < file.lastLines.size(); ++i) {
      const Line& line = expected.lines[expected.lines.size() - file.lastLines.size() + i];
      EXPECT_TRUE(file.lastLines[i] == line.text) << "last line " << i;
    }
    ExpectTheReaderGives(file, expected);
    ExpectTheChunkScansGive(file, expected);
    ExpectPrecalcCounts(file, expected);
    ExpectTheSorterWrites(file, expected);
  }
}

}  // namespace
}  // namespace qdx::test
