// The letters and digits no element matches, gathered by the passes: line by line, in
// chunks of every size on several threads and from a file's chunks alike, with the
// first line of each character counted over the whole input; and the words precalc and
// the filter form show for them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "phases/left_out_tally.h"
#include "phases/pass_loop.h"
#include "platform/task_pool.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

class IgnoringHandler : public PassHandler {
 public:
  void OnRecord(const KeyedRecord&) override {}
  void OnRecords(const ScannedChunk&, size_t, size_t) override {}
  void EndPass(int32_t, uint16_t, bool) override {}
};

// "x 3 12|é 1 5": each character, its count and its first line.
std::string Listed(const LeftOutTally& tally) {
  std::string text;
  for (const auto& [character, seen] : tally.Characters()) {
    if (!text.empty()) text += '|';
    text += character + " " + std::to_string(seen.Count) + " " + std::to_string(seen.FirstLine);
  }
  return text + " total " + std::to_string(tally.Total());
}

// a, b and c are letters, ~ is ignored; x, 7 and é (under UTF-8 columns) are left out.
std::vector<std::string> Sequence() { return {"a", "b", "c", "<nil> [ ~ ]"}; }

std::string RandomInput(std::mt19937& random) {
  static const char* const pieces[] = {"a", "b", "c", "~", " ", "a", "b", "x", "7", "\xC3\xA9"};
  std::string text;
  const size_t lines = random() % 400;
  for (size_t i = 0; i < lines; ++i) {
    // Mostly lines with nothing left out, so that characters first occur far in.
    const size_t pieceCount = random() % 12;
    const size_t kinds = random() % 8 == 0 ? std::size(pieces) : 6;
    for (size_t k = 0; k < pieceCount; ++k) text += pieces[random() % kinds];
    text += "\r\n";
  }
  return text;
}

std::string LineByLine(SortBench& bench, const std::string& text) {
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  LeftOutTally tally;
  preparer.WatchLeftOut(tally);
  TextReader input(text, preparer.RecordBytes());
  IgnoringHandler handler;
  EXPECT_EQ(0, bench.fake.Run([&] { RunPasses(bench.fake.console, input, preparer, 2600, handler, "Test"); }));
  return Listed(tally);
}

std::string InChunks(SortBench& bench, const std::string& text, unsigned threads, size_t chunkBytes,
                     bool fromFile) {
  KeyPreparer preparer(bench.fake.console, bench.control, bench.engine);
  LeftOutTally tally;
  preparer.WatchLeftOut(tally);
  const LineEndRule rule = TextReader(text).Rule();
  bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
  IgnoringHandler handler;
  bench.SetInput(text);
  std::unique_ptr<File> file;
  EXPECT_EQ(0, bench.fake.fileSystem.OpenRead(bench.InputName(), file));
  EXPECT_EQ(0, bench.fake.Run([&] {
    if (fromFile) {
      PassTotals totals;
      EXPECT_TRUE(RunPassesInFile(bench.fake.console, bench.fake.pool, *file, text.size(), rule, preparer,
                                  2600, handler, ChunkScanSettings{chunkBytes, true}, totals));
    } else {
      RunPassesInMemory(bench.fake.console, bench.fake.pool, text, rule, preparer, 2600, handler,
                        ChunkScanSettings{chunkBytes, true});
    }
  }));
  return Listed(tally);
}

TEST(LeftOutPasses, GatherTheSameCharactersAndFirstLinesLineByLineAndInChunks) {
  static const size_t chunkSizes[] = {1, 7, 64, 1000, DefaultScanChunkBytes};
  std::mt19937 random(2207);
  for (int round = 0; round < 25; ++round) {
    const std::string text = RandomInput(random);
    const bool utf8 = round % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round));
    SortBench reference(HeapSize, Sequence());
    reference.control.KeyField.Utf8Columns = utf8;
    const std::string expected = LineByLine(reference, text);
    for (size_t chunkBytes : chunkSizes) {
      for (bool fromFile : {false, true}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunkBytes) + (fromFile ? " from the file" : ""));
        SortBench bench(HeapSize, Sequence());
        bench.control.KeyField.Utf8Columns = utf8;
        EXPECT_EQ(expected, InChunks(bench, text, 1 + random() % 4, chunkBytes, fromFile));
      }
    }
  }
}

TEST(LeftOutPasses, CountOnlyTheKeyFieldAndNumberLinesFromOne) {
  SortBench bench(HeapSize, Sequence());
  // Columns 3 to 5: the 7 of the first line and the x of the last lie outside the key.
  bench.control.KeyField.StartColumn = 3;
  bench.control.KeyField.FieldLength = 3;
  EXPECT_EQ(LineByLine(bench, "7aabc\r\nab\r\naaxx7\r\nabcab\r\n\r\naaa7bx\r\n"),
            "7 2 3|x 2 3 total 4");
  // Under UTF-8 columns é is one character; without them two bytes, each listed.
  SortBench utf8(HeapSize, Sequence());
  utf8.control.KeyField.Utf8Columns = true;
  EXPECT_EQ(LineByLine(utf8, "a\r\nb\xC3\xA9\r\n\xC3\xA9\r\n"), "\xC3\xA9 2 2 total 2");
  SortBench bytes(HeapSize, Sequence());
  EXPECT_EQ(LineByLine(bytes, "a\r\nb\xC3\xA9\r\n\xC3\xA9\r\n"), "\xA9 2 2|\xC3 2 2 total 4");
}

TEST(LeftOutTally, AddsALaterPartAfterItsLines) {
  LeftOutTally first;
  first.Note("x", 2);
  first.Note("x", 5);
  LeftOutTally later;
  later.Note("7", 1);
  later.Note("x", 3);
  first.Add(later, 10);
  EXPECT_EQ(Listed(first), "7 1 11|x 3 2 total 4");
}

TEST(LeftOutWords, ListAndNotice) {
  EXPECT_EQ(LeftOutListText(LeftOutTally{}), "");
  LeftOutTally tally;
  tally.Note("\xC5\xA0", 12);
  tally.Note("7", 4);
  tally.Note("\xC5\xA0", 30);
  EXPECT_EQ(LeftOutListText(tally),
            "\n"
            "      Letters and digits in the keys that no element of the sequence matches,\n"
            "      left out of the keys:\n"
            "        character   codes                    count   first line\n"
            "        7           <55>                        1            4\n"
            "        \xC5\xA0           <197><160>                  2           12\n");
  EXPECT_EQ(LeftOutNotice(1),
            "quordex: 1 letter or digit in the keys matches no element of the sequence and was left "
            "out; precalc lists them");
  EXPECT_EQ(LeftOutNotice(3),
            "quordex: 3 letters or digits in the keys match no element of the sequence and were left "
            "out; precalc lists them");
}

}  // namespace
}  // namespace qdx::test
