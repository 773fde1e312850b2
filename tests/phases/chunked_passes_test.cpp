// The pass loop over an input held in memory, scanned in chunks on several threads,
// against the pass loop that reads the same input line by line: for seeded random
// inputs with every kind of line end, long lines, empty and keyless records, a Ctrl-Z
// and a last line without its end, cut into chunks of every size down to one byte, the
// console text, the passes, every kept record's entry and the estimator's figures are
// the same.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/key_entry.h"
#include "phases/pass_loop.h"
#include "platform/task_pool.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

// Everything a handler is told, in the one form both loops can give it.
class RecordingHandler : public PassHandler {
 public:
  void OnRecord(const KeyedRecord& record) override {
    kept.Count(static_cast<int64_t>(record.LineLength), record.Outcome, record.KeyLength);
    if (record.Outcome == KeyOutcome::KeyEmptyDiscarded) return;
    uint8_t entry[LargestEntrySize];
    EncodeKeyEntry(entry, static_cast<int32_t>(record.Location), record.Key, record.KeyLength);
    log += std::string(reinterpret_cast<const char*>(entry), EntrySize(entry));
  }
  void OnRecords(const ScannedChunk& chunk, size_t first, size_t end) override {
    const uint8_t* from = chunk.Entries() + chunk.EntryStart(chunk.KeptBefore[first]);
    const uint8_t* to = chunk.Entries() + chunk.EntryStart(chunk.KeptBefore[end]);
    log.append(reinterpret_cast<const char*>(from), static_cast<size_t>(to - from));
  }
  void OnChunkTaken(const ScannedChunk& chunk) override { kept.Add(chunk.Figures); }
  void EndPass(int32_t pass, uint16_t keys, bool last) override {
    log += "|pass " + std::to_string(pass) + ": " + std::to_string(keys) + (last ? " last|" : "|");
  }

  std::string Figures() const {
    return std::to_string(kept.MinLineLength) + " " + std::to_string(kept.MaxLineLength) + " " +
           std::to_string(kept.NullKeyRecords) + " " + std::to_string(kept.KeptLineLength) + " " +
           std::to_string(kept.MinKeyLength) + " " + std::to_string(kept.MaxKeyLength) + " " +
           std::to_string(kept.TotalKeyLength);
  }

  std::string log;
  RecordFigures kept;

};

struct Outcome {
  int exit = 0;
  std::string console, log, figures;
  PassTotals totals;
};

// Lines of few letters (so keys repeat), some long, some empty or keyless ('~' weighs
// nothing in the sequence below), joined by line ends of every kind the rule may meet:
// in a Unix file (its first line ended by LF) carriage returns and Ctrl-Zs before its
// line feeds too.
std::string RandomInput(std::mt19937& random, bool unix) {
  static const char* const dosEnds[] = {"\r\n", "\r\n", "\r", "\n", "\r\r\n", "\n\r"};
  static const char* const unixEnds[] = {"\n", "\n", "\n", "\r\n", "\x1A\n", "\r\r\n"};
  std::string text;
  const size_t lines = random() % 3 == 0 ? random() % 12 : random() % 900;
  for (size_t i = 0; i < lines; ++i) {
    size_t length = random() % 10 == 0 ? 240 + random() % 40 : random() % 9;
    for (size_t k = 0; k < length; ++k) text += "abcab~ "[random() % 7];
    if (unix) {
      text += i == 0 ? "\n" : unixEnds[random() % std::size(unixEnds)];
    } else {
      text += dosEnds[random() % std::size(dosEnds)];
    }
  }
  if (!text.empty() && random() % 3 == 0) text.pop_back();  // a cut line end
  if (random() % 6 == 0) {
    const size_t at = random() % (text.size() + 1);
    text = text.substr(0, at) + '\x1A' + text.substr(at);
  }
  return text;
}

// The passes of the lines `input` gives, one at a time.
Outcome ReadLineByLine(SortBench& bench, TextReader& input, const KeyPreparer& preparer, int32_t budget) {
  Outcome outcome;
  RecordingHandler handler;
  outcome.exit = bench.fake.Run([&] {
    outcome.totals = RunPasses(bench.fake.console, input, preparer, budget, handler, "Test");
  });
  outcome.console = bench.Console();
  outcome.log = handler.log;
  outcome.figures = handler.Figures();
  return outcome;
}

Outcome LineByLine(SortBench& bench, const std::string& text, int32_t budget) {
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  TextReader input(text, preparer.RecordBytes());
  return ReadLineByLine(bench, input, preparer, budget);
}

// The same, the lines read from a file that holds `text`, through the reader's block.
Outcome LineByLineFromFile(SortBench& bench, const std::string& text, int32_t budget) {
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  bench.SetInput(text);
  std::unique_ptr<File> file;
  EXPECT_EQ(0, bench.fake.fileSystem.OpenRead(bench.InputName(), file));
  TextReader input(*file, preparer.RecordBytes());
  return ReadLineByLine(bench, input, preparer, budget);
}

Outcome InChunks(SortBench& bench, const std::string& text, int32_t budget, unsigned threads,
                 size_t chunkBytes) {
  Outcome outcome;
  RecordingHandler handler;
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  const LineEndRule rule = TextReader(text).Rule();
  bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
  outcome.exit = bench.fake.Run([&] {
    outcome.totals = RunPassesInMemory(bench.fake.console, bench.fake.pool, text, rule, preparer, budget,
                                       handler, ChunkScanSettings{chunkBytes, true});
  });
  outcome.console = bench.Console();
  outcome.log = handler.log;
  outcome.figures = handler.Figures();
  return outcome;
}

// The same, the chunks read by position from a file that holds `text`; `scannedWhole`
// tells whether every chunk could be read.
Outcome InFileChunks(SortBench& bench, const std::string& text, int32_t budget, unsigned threads,
                     size_t chunkBytes, bool* scannedWhole = nullptr) {
  Outcome outcome;
  RecordingHandler handler;
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  const LineEndRule rule = TextReader(text).Rule();
  bench.SetInput(text);
  std::unique_ptr<File> file;
  EXPECT_EQ(0, bench.fake.fileSystem.OpenRead(bench.InputName(), file));
  bool whole = false;
  bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
  outcome.exit = bench.fake.Run([&] {
    whole = RunPassesInFile(bench.fake.console, bench.fake.pool, *file, text.size(), rule, preparer, budget,
                            handler, ChunkScanSettings{chunkBytes, true}, outcome.totals);
  });
  if (scannedWhole != nullptr) *scannedWhole = whole;
  outcome.console = bench.Console();
  outcome.log = handler.log;
  outcome.figures = handler.Figures();
  return outcome;
}

void ExpectSame(const Outcome& expected, const Outcome& actual) {
  EXPECT_EQ(expected.exit, actual.exit);
  EXPECT_EQ(expected.console, actual.console);
  EXPECT_TRUE(expected.log == actual.log) << "the passes' records differ";
  EXPECT_EQ(expected.figures, actual.figures);
  EXPECT_EQ(expected.totals.PassNumber, actual.totals.PassNumber);
  EXPECT_EQ(expected.totals.RecordsRead, actual.totals.RecordsRead);
  EXPECT_EQ(expected.totals.RecordsDiscarded, actual.totals.RecordsDiscarded);
  EXPECT_EQ(expected.totals.KeysTruncated, actual.totals.KeysTruncated);
}

std::vector<std::string> LettersSequence() { return {"a", "b", "c", "<nil> [ ~ ]"}; }

TEST(ChunkedPasses, GiveTheLineByLinePassesForEveryChunkSizeAndThreadCount) {
  static const int32_t budgets[] = {260, 300, 700, 2600, 1 << 20};
  static const size_t chunkSizes[] = {1, 2, 3, 5, 64, 257, DefaultScanChunkBytes};
  static const unsigned threadCounts[] = {1, 2, 4, 16};
  std::mt19937 random(4242);
  for (int round = 0; round < 60; ++round) {
    const bool unix = random() % 3 == 0;
    const std::string text = RandomInput(random, unix);
    const int32_t budget = budgets[random() % std::size(budgets)];
    const bool keepKeyless = random() % 2 == 0;
    const int16_t start = random() % 3 == 0 ? -3 : 1;
    SCOPED_TRACE("round " + std::to_string(round) + ", budget " + std::to_string(budget));
    auto prepare = [&](SortBench& bench) {
      bench.control.KeepKeylessRecords = keepKeyless;
      bench.control.KeyField.StartColumn = start;
      bench.control.KeyField.FieldLength = start > 0 ? 255 : 3;
    };
    SortBench reference(HeapSize, LettersSequence());
    prepare(reference);
    const Outcome expected = LineByLine(reference, text, budget);
    for (size_t chunkBytes : chunkSizes) {
      const unsigned threads = threadCounts[random() % std::size(threadCounts)];
      SCOPED_TRACE("chunks of " + std::to_string(chunkBytes) + " on " + std::to_string(threads));
      SortBench bench(HeapSize, LettersSequence());
      prepare(bench);
      ExpectSame(expected, InChunks(bench, text, budget, threads, chunkBytes));
      SortBench fromFile(HeapSize, LettersSequence());
      prepare(fromFile);
      SCOPED_TRACE("read from the file");
      ExpectSame(expected, InFileChunks(fromFile, text, budget, threads, chunkBytes));
    }
  }
}

TEST(ChunkedPasses, LineEndsAtChunkEdgesAreReadAsOneLineAtATime) {
  // Each input puts a line end, or half of one, at every offset of small chunks.
  const std::string inputs[] = {
      "ab\r\nc\r\n\r\nabc",  "a\r\rb\r\n\nc\r",   "\r\n\r\n\r\n",     "abc\r\n\x1A" "cab\r\n",
      "a\nb\nc\n\nca",       "\n\n\na\n",         "ab\rc\x1A",        std::string(300, 'a') + "\r\nb",
      "a\r\n" + std::string(600, 'b') + "\nc\r", "ca\r\x1A\nab\r\n", "\x1A" "abc\r\n", "",
      // Unix files with carriage returns and Ctrl-Zs in their lines.
      "a\nb\r\nc\r\n\r", "\n\x1A\nab\r\r\n\x1A", "ab\n\r\r\n\x1A" "c\x1A",
      // Lines that run past a chunk and the 256 bytes after it, to a line end, a Ctrl-Z or
      // the end, some across more than a block of the reads that measure them.
      "a\r\n" + std::string(70000, 'c') + "\r\nb\r\n", "b\r\n" + std::string(70000, 'a') + "\x1A" "cc\r\n",
      "c\n" + std::string(300, 'b') + "\nb" + std::string(400, 'a')};
  for (const std::string& text : inputs) {
    SCOPED_TRACE(::testing::PrintToString(text));
    SortBench reference(HeapSize, LettersSequence());
    const Outcome expected = LineByLine(reference, text, 1 << 20);
    for (size_t chunkBytes = 1; chunkBytes <= 8; ++chunkBytes) {
      SortBench bench(HeapSize, LettersSequence());
      ExpectSame(expected, InChunks(bench, text, 1 << 20, 3, chunkBytes));
      SortBench fromFile(HeapSize, LettersSequence());
      ExpectSame(expected, InFileChunks(fromFile, text, 1 << 20, 3, chunkBytes));
    }
  }
}

// UTF-8 lines of one- to four-byte characters and stray bytes, many longer than 255
// characters and some than 1020 bytes, each ended by CR LF. With `acrossTheBlock`, the
// last line, of four-byte characters, runs across the 64 KiB edge of the reader's block
// and of the chunks.
std::string Utf8Input(std::mt19937& random, bool acrossTheBlock) {
  static const char* const characters[] = {"a", "b", "c", "~", "Ä", "€", "😀", "\x84", "\xE2\x82"};
  std::string text;
  auto addLine = [&](size_t length, bool fourBytes) {
    for (size_t k = 0; k < length; ++k) text += fourBytes ? "😀" : characters[random() % std::size(characters)];
    text += "\r\n";
  };
  const size_t lines = 1 + random() % 60;
  for (size_t i = 0; i < lines; ++i) {
    const bool isLong = random() % 3 == 0;
    addLine(isLong ? 250 + random() % 60 : random() % 9, isLong && random() % 2 == 0);
  }
  if (!acrossTheBlock) return text;
  while (text.size() < DefaultScanChunkBytes - 700) addLine(random() % 300, false);
  addLine(300, true);
  return text;
}

// The one pass of `text` (lines ended by CR LF) when each record is keyed from its whole
// line, of which ExtractKeyField takes the first 255 characters itself.
std::string WholeLinePass(SortBench& bench, const std::string& text) {
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  std::string log;
  uint16_t kept = 0;
  InternalKey key;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    const KeyOutcome outcome = preparer.BuildRecordKey(std::string_view(text).substr(start, end - start), key);
    if (outcome != KeyOutcome::KeyEmptyDiscarded) {
      uint8_t entry[LargestEntrySize];
      EncodeKeyEntry(entry, static_cast<int32_t>(start), key.Bytes, key.Length);
      log.append(reinterpret_cast<const char*>(entry), EntrySize(entry));
      ++kept;
    }
    start = end + 2;
  }
  return log + "|pass 1: " + std::to_string(kept) + " last|";
}

// Under Utf8Columns every road hands the key preparer a line's first 255 characters,
// up to 1020 bytes: a line read at once or across the reader's block, a chunk edge
// inside a character, a line whose first 1020 bytes reach past the chunk read by
// position.
TEST(ChunkedPasses, Utf8ColumnsGiveTheKeysOfTheWholeLinesOnEveryRoad) {
  static const int16_t starts[] = {1, 2, 255, -1, -3, -255};
  static const std::vector<size_t> smallChunks = {1, 3, 7, 1021}, largeChunks = {7, 1021, DefaultScanChunkBytes};
  const std::vector<std::string> sequence = {"a", "Ä", "b", "€", "c", "😀", "<nil> [ ~ ]"};
  std::mt19937 random(1919);
  for (int round = 0; round < 12; ++round) {
    const bool acrossTheBlock = round < 2;
    const std::string text = Utf8Input(random, acrossTheBlock);
    const int16_t start = starts[random() % std::size(starts)];
    const int16_t length = static_cast<int16_t>(1 + random() % (start > 0 ? 256 - start : -start));
    const bool keepKeyless = random() % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + ", K " + std::to_string(start) + " " +
                 std::to_string(length));
    auto prepare = [&](SortBench& bench) {
      bench.control.KeyField.StartColumn = start;
      bench.control.KeyField.FieldLength = length;
      bench.control.KeyField.Utf8Columns = true;
      bench.control.KeepKeylessRecords = keepKeyless;
    };
    SortBench reference(HeapSize, sequence);
    prepare(reference);
    const Outcome expected = LineByLine(reference, text, 1 << 20);
    EXPECT_TRUE(expected.log == WholeLinePass(reference, text)) << "the record texts were cut short";
    SortBench fromFile(HeapSize, sequence);
    prepare(fromFile);
    ExpectSame(expected, LineByLineFromFile(fromFile, text, 1 << 20));
    for (size_t chunkBytes : acrossTheBlock ? largeChunks : smallChunks) {
      SCOPED_TRACE("chunks of " + std::to_string(chunkBytes));
      SortBench bench(HeapSize, sequence);
      prepare(bench);
      ExpectSame(expected, InChunks(bench, text, 1 << 20, 3, chunkBytes));
      SortBench byPosition(HeapSize, sequence);
      prepare(byPosition);
      ExpectSame(expected, InFileChunks(byPosition, text, 1 << 20, 3, chunkBytes));
    }
  }
}

TEST(ChunkedPasses, NoSequenceLoadedIsReportedAtTheFirstRecordAlike) {
  SortBench loaded(HeapSize, LettersSequence());
  CollatingEngine unloaded(loaded.fake.Get());
  const std::string text = "abc\r\ncab\r\n";
  KeyPreparer preparer(loaded.fake.console, loaded.control, unloaded);
  RecordingHandler lineHandler, chunkHandler;
  TextReader input(text);
  const int lineExit = loaded.fake.Run(
      [&] { RunPasses(loaded.fake.console, input, preparer, 1 << 20, lineHandler, "Test"); });
  const std::string lineConsole = loaded.Console();
  loaded.fake.consoleSink.Clear();
  const int chunkExit = loaded.fake.Run([&] {
    RunPassesInMemory(loaded.fake.console, loaded.fake.pool, text, LineEndRule::Dos, preparer, 1 << 20,
                      chunkHandler, ChunkScanSettings{3, true});
  });
  EXPECT_EQ(1, lineExit);
  EXPECT_EQ(lineExit, chunkExit);
  EXPECT_EQ(lineConsole, loaded.Console());
  EXPECT_NE(std::string::npos, lineConsole.find("Record 1\nAn arbitrary collating sequence has not been loaded.\n"));
}

// A chunk that cannot be read stops the passes there, without the summary: the caller
// reads the input again line by line.
TEST(ChunkedPasses, AChunkThatCannotBeReadStopsThePasses) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += std::string(1 + i % 7, "abc"[i % 3]) + "\r\n";
  SortBench bench(HeapSize, LettersSequence());
  bench.fake.fileSystem.FailReadAfter(bench.InputName(), text.size() / 2, EIO);
  bool scannedWhole = true;
  const Outcome outcome = InFileChunks(bench, text, 300, 4, 512, &scannedWhole);
  EXPECT_FALSE(scannedWhole);
  EXPECT_EQ(0, outcome.exit);
  EXPECT_EQ(std::string::npos, outcome.console.find("The entire file to be sorted has been processed."));
}

}  // namespace
}  // namespace qdx::test

namespace qdx::test {
namespace {

// The chunk size a held text is scanned in follows from how many lines its first
// chunk's worth of bytes holds: the shorter the lines, the smaller the chunks, never
// below the smallest.
TEST(ScanChunkSize, ShortLinesMakeSmallerChunks) {
  struct Case {
    size_t lineBytes;  // each line's, its line end included; 0: no line end at all
    size_t textBytes;
    size_t expected;
  };
  const Case cases[] = {
      {50, 9000000, 64 * 1024}, {26, 9000000, 32 * 1024}, {14, 9000000, 16 * 1024},
      {2, 9000000, 16 * 1024},  {10, 1000, 16 * 1024},    {0, 9000, 64 * 1024},
      {50, 0, 64 * 1024},
  };
  for (const Case& c : cases) {
    std::string text(c.textBytes, 'x');
    if (c.lineBytes > 0) {
      for (size_t at = c.lineBytes - 1; at < text.size(); at += c.lineBytes) text[at] = '\n';
    }
    EXPECT_EQ(c.expected, ScanChunkBytesFor(text, '\n')) << c.lineBytes << " bytes a line, " << c.textBytes;
  }
}

}  // namespace
}  // namespace qdx::test
