// For random collating sequences, key fields, memory sizes and inputs (DOS files with
// bare line feeds in their records, Unix files with carriage returns and Ctrl-Zs in
// theirs), the text output is exactly the kept records ordered by (InternalKey, input
// position), as told by an independent stable sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "phases/pass_loop.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

// A specification over a shuffled set of characters and a few digraphs: plain
// elements, brace lists, bracket lists and an ignored <nil> list, on short lines.
std::vector<std::string> RandomSequence(std::mt19937& random) {
  // The 71 characters are all different and at most 44 are used, so no single character enters the
  // sequence twice.
  std::string pool = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-'.,;:!?*";
  std::shuffle(pool.begin(), pool.end(), random);
  std::vector<std::string> elements;
  size_t singles = 5 + random() % 40;
  for (size_t i = 0; i < singles; ++i) elements.push_back(std::string(1, pool[i]));
  // Each of these begins with a character that is also an element by itself, since i stays below
  // the five singles always present: with pool[0] 'q' the sequence holds both "q" and "qah".
  for (int i = 0, digraphs = static_cast<int>(random() % 4); i < digraphs; ++i) {
    elements.push_back(std::string{pool[i], static_cast<char>('a' + i)} + "h");
  }
  std::shuffle(elements.begin(), elements.end(), random);

  std::vector<std::string> tokens;
  size_t next = 0;
  // Calls inside a braced list run left to right, so the tokens keep the shuffled order.
  auto take = [&] { return elements[next++]; };
  while (next < elements.size()) {
    // A list that needs more elements than are left falls through to a plain element, so every
    // turn takes at least one and the loop ends.
    size_t left = elements.size() - next;
    int choice = static_cast<int>(random() % 6);
    if (choice == 0 && left >= 2) {
      tokens.insert(tokens.end(), {"<nil>", "[", take(), "]"});
    } else if (choice == 1 && left >= 3) {
      tokens.insert(tokens.end(), {take(), "{", take(), take(), "}"});
    } else if (choice == 2 && left >= 2) {
      tokens.insert(tokens.end(), {take(), "[", take(), "]"});
    } else {
      tokens.push_back(take());
    }
  }
  std::vector<std::string> lines(1);
  for (const std::string& token : tokens) {
    // The length is tested before the token is added, so a line can pass 40 characters by one
    // token, and a list may run over onto the next line.
    if (lines.back().size() > 40) lines.emplace_back();
    lines.back() += token + " ";
  }
  return lines;
}

// A record of a DOS file, which may hold bare line feeds, or of a Unix file, which may
// hold carriage returns and Ctrl-Zs in their place.
std::string RandomRecord(std::mt19937& random, bool unix) {
  static const char dosPool[] = "aabbcchhAaBbxyz01-'. \n\x01\x7F\x80\xFF";
  static const char unixPool[] = "aabbcchhAaBbxyz01-'. \r\x01\x7F\x80\x1A";
  static const std::string dosCharacters = std::string(dosPool, sizeof dosPool);  // the NUL included
  static const std::string unixCharacters = std::string(unixPool, sizeof unixPool);
  const std::string& characters = unix ? unixCharacters : dosCharacters;
  size_t length = random() % 10 == 0 ? 240 + random() % 80 : random() % 12;
  std::string record;
  for (size_t i = 0; i < length; ++i) record += characters[random() % characters.size()];
  return record;
}

void RandomKeyField(std::mt19937& random, KeyFieldSpec& field) {
  static const int16_t starts[] = {1, 1, 2, 3, 250, -1, -2, -5, -255};
  field.StartColumn = starts[random() % std::size(starts)];
  // The field never passes column 255 or the record's end: start 250 allows lengths 1 to 6, start
  // -5 allows 1 to 5.
  int16_t widest = field.StartColumn > 0 ? static_cast<int16_t>(256 - field.StartColumn)
                                         : static_cast<int16_t>(-field.StartColumn);
  field.FieldLength = static_cast<int16_t>(1 + random() % widest);
}

TEST(SortProperty, TextOutputIsTheStableOrderOfTheKeptRecords) {
  std::mt19937 random(20240611);
  static const size_t keyMemories[] = {260, 300, 777, 2000, 30000, 4000000};
  for (int round = 0; round < 80; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SortBench bench(HeapSize, RandomSequence(random));
    bench.LimitKeyMemory(keyMemories[random() % std::size(keyMemories)]);
    RandomKeyField(random, bench.control.KeyField);
    bench.control.KeepKeylessRecords = random() % 2 == 0;
    bench.control.ReverseKeys = random() % 4 == 0;
    std::vector<std::string> records(random() % 300);
    const bool unix = round % 4 == 3;
    for (std::string& record : records) record = RandomRecord(random, unix);
    // The first line end decides the file's rule: the first record holds none of the
    // bytes that would decide it otherwise.
    if (!records.empty()) {
      std::erase_if(records[0], [](char c) { return c == '\n' || c == '\r' || c == '\x1A'; });
    }
    auto text = [&](const std::vector<std::string>& lines) { return unix ? UnixText(lines) : DosText(lines); };
    std::string input = text(records);
    if (!input.empty() && random() % 3 == 0) input.resize(input.size() - (unix ? 1 : 2));  // no last line end
    bench.SetInput(input);

    std::string output = bench.Sort();
    ASSERT_FALSE(HasFailure()) << bench.Console();
    std::vector<std::string> expected =
        bench.ExpectedOrder(records, static_cast<size_t>(bench.state.Totals.RecordsRead));
    ASSERT_EQ(text(expected), output) << "passes " << bench.state.Totals.PassNumber;
    for (int pass = 1; pass <= 10; ++pass) ASSERT_FALSE(PathExists(bench.RunFile(pass)));
  }
}

}  // namespace
}  // namespace qdx::test
