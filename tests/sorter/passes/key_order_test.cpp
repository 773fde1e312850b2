/*
 * Checks that encoded key entries compare by unsigned key bytes, then length, then location, and
 * that the shortcuts built on packed key bytes give the same answer. CompareKeyEntries is first
 * tested against hand-written cases, then serves as the measure for PrecedesInKeyOrder and
 * HeadPrecedes. The entries lie in one growing buffer and are named by offset, so pointers are
 * taken from it only while nothing is being added. The last tests merge sorted sources through
 * LoserTree: read the winner, load its source's next entry into the same head, replay, until the
 * tree is done.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/key_entry.h"
#include "sorter/passes/key_sort.h"
#include "sorter/merge/merge_heads.h"

namespace qdx {
namespace {

// KeyEntries encoded back to back, addressed by their offsets.
class EntryMemory {
 public:
  // Returns an offset, not a pointer, because the resize of a later Add may move the buffer. An
  // offset stays good for the life of the object.
  uint32_t Add(const std::string& key, int32_t location) {
    uint32_t offset = static_cast<uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + KeyEntryKeyOffset + key.size());
    EncodeKeyEntry(bytes_.data() + offset, location, reinterpret_cast<const uint8_t*>(key.data()),
                   static_cast<uint8_t>(key.size()));
    return offset;
  }
  // The pointer holds only until the next Add.
  const uint8_t* At(uint32_t offset) const { return bytes_.data() + offset; }
  const uint8_t* Data() const { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reduces a comparison result to -1, 0 or 1, so that the tests depend on its sign and not on its
// size.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(KeyOrder, KeyBytesUnsignedThenLengthThenLocation) {
  struct Case {
    std::string first;
    int32_t firstLocation;
    std::string second;
    int32_t secondLocation;
    // The expected sign of first against second; the swapped call must give its negative.
    int order;
  };
  const std::vector<Case> cases = {
      {"same", 40, "same", 7, 1},          // equal keys: the smaller location first
      {"same", 7, "same", 40, -1},
      {"same", 7, "same", 7, 0},
      {"ab", 90, "abc", 1, -1},            // a prefix first, whatever its location
      {"", 90, std::string(1, '\0'), 1, -1},
      {"\x7F", 1, "\x80", 2, -1},          // bytes compare unsigned
      {"a\x80", 1, "a\x7F", 2, 1},
      {"\xFF", 1, "\x01\xFF", 2, 1},
      {"b", 0, "a" + std::string(254, 'z'), 5, 1},
      {"k", 0x7FFFFFFF, "k", 0, 1},
  };
  for (const Case& c : cases) {
    EntryMemory memory;
    uint32_t first = memory.Add(c.first, c.firstLocation);
    uint32_t second = memory.Add(c.second, c.secondLocation);
    EXPECT_EQ(c.order, Sign(CompareKeyEntries(memory.At(first), memory.At(second))))
        << c.first << "@" << c.firstLocation << " vs " << c.second << "@" << c.secondLocation;
    EXPECT_EQ(-c.order, Sign(CompareKeyEntries(memory.At(second), memory.At(first))));
  }
}

TEST(KeyOrder, EqualKeysEndInLocationOrderWhateverOrderTheyArriveIn) {
  std::vector<std::pair<std::string, int32_t>> entries;
  for (int32_t location = 0; location < 60; ++location) {
    // Spreads three keys over 60 distinct locations: "x" gets 0, 21, 42, "xy" gets 7, 28, 49, and
    // "w" gets 14, 35, 56, and so on. Each key thus has 20 entries that only the location can
    // order.
    entries.push_back({location % 3 == 0 ? "x" : location % 3 == 1 ? "xy" : "w", location * 7});
  }
  std::mt19937 random(3);
  std::shuffle(entries.begin(), entries.end(), random);
  EntryMemory memory;
  std::vector<const uint8_t*> sorted;
  std::vector<uint32_t> offsets;
  // All entries are added before the next loop takes a pointer, since pointers taken between two
  // Adds could be left dangling when the buffer grows.
  for (const auto& [key, location] : entries) offsets.push_back(memory.Add(key, location));
  for (uint32_t offset : offsets) sorted.push_back(memory.At(offset));
  std::sort(sorted.begin(), sorted.end(), KeyOrder());

  // The pairs order themselves by string and then by number, without KeyOrder, which makes them an
  // independent expectation for these ASCII keys.
  std::sort(entries.begin(), entries.end());  // by key, then location
  ASSERT_EQ(entries.size(), sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    KeyEntry entry;
    ASSERT_TRUE(DecodeKeyEntry(sorted[i], LargestEntrySize, entry));
    EXPECT_EQ(entries[i].first, entry.Key) << i;
    EXPECT_EQ(entries[i].second, entry.Location) << i;
  }
}

TEST(KeyEntry, DecodeRefusesEveryCutOfAnEntry) {
  EntryMemory memory;
  // The four bytes of the location differ, so a lost or swapped byte would show in the decoded
  // value.
  memory.Add("abc", 0x01020304);
  const size_t whole = KeyEntryKeyOffset + 3;
  KeyEntry entry;
  // The cuts fall both before the key and inside it. At whole - 1 the key's length says 3 but only
  // two of its bytes are available, and the entry must still be refused.
  for (size_t available = 0; available < whole; ++available) {
    EXPECT_FALSE(DecodeKeyEntry(memory.Data(), available, entry)) << available << " bytes";
  }
  ASSERT_TRUE(DecodeKeyEntry(memory.Data(), whole, entry));
  EXPECT_EQ(0x01020304, entry.Location);
  EXPECT_EQ("abc", entry.Key);
  EXPECT_EQ(whole, entry.Size());
}

// Keys that agree in exactly their first `shared` bytes and then end or differ there,
// in bytes that meet the 0 padding of a packing and the sign boundary, with tails.
std::vector<std::string> KeysAround(size_t shared) {
  std::string base;
  for (size_t i = 0; i < shared; ++i) base.push_back(static_cast<char>('A' + i % 26));
  std::vector<std::string> keys = {base, base.substr(0, shared - 1)};
  // The zero byte is built by count because the literal "\0" would make an empty string. Five next
  // bytes with three tails each, plus the base and its shorter prefix, make 17 keys.
  for (std::string next : {std::string(1, '\0'), std::string("\x01"), std::string("\x7F"),
                           std::string("\x80"), std::string("\xFF")}) {
    keys.push_back(base + next);
    keys.push_back(base + next + std::string(3, '\0'));
    keys.push_back(base + next + std::string(200, 'q'));
  }
  return keys;
}

// Every pair of keys around `shared`, each key at two locations, so that equal keys
// with different locations meet too.
template <typename FastPrecedes>
void ExpectFastPathAgrees(size_t shared, FastPrecedes fastPrecedes) {
  EntryMemory memory;
  std::vector<uint32_t> offsets;
  int32_t location = 1000;
  for (const std::string& key : KeysAround(shared)) {
    offsets.push_back(memory.Add(key, location));
    // The second copy of a key has the smaller location but the larger offset, 1000 and then 1 for
    // the first key. A shortcut that settled ties by offset would fail here.
    offsets.push_back(memory.Add(key, location - 999));
    location += 10;
  }
  // The 17 keys at two locations give 34 entries and 1156 ordered pairs. An entry also meets
  // itself, where the shortcut must answer false, as a strict order requires.
  for (uint32_t first : offsets) {
    for (uint32_t second : offsets) {
      bool expected = CompareKeyEntries(memory.At(first), memory.At(second)) < 0;
      ASSERT_EQ(expected, fastPrecedes(memory, first, second))
          << "agreeing in " << shared << " bytes, entries at " << first << " and " << second;
    }
  }
}

TEST(KeyOrder, SortPackingAgreesAtItsBoundary) {
  // With 11 shared bytes the next byte is the last one packed; with 12 or 13 the difference lies
  // beyond the packing and must be read from the buffer. The 11-byte base and the base plus a 0
  // byte pack alike, so there the length has to decide.
  for (size_t shared : {11u, 12u, 13u}) {
    ExpectFastPathAgrees(shared, [](const EntryMemory& memory, uint32_t first, uint32_t second) {
      return PrecedesInKeyOrder(MakeSortReference(memory.Data(), first),
                                MakeSortReference(memory.Data(), second), memory.Data());
    });
  }
}

TEST(KeyOrder, MergeHeadPackingAgreesAtItsBoundary) {
  for (size_t shared : {23u, 24u, 25u}) {
    ExpectFastPathAgrees(shared, [](const EntryMemory& memory, uint32_t first, uint32_t second) {
      MergeHead firstHead, secondHead;
      // HeadPrecedes is given no buffer, unlike PrecedesInKeyOrder, so whatever it needs must be
      // reachable from the heads once Set has run.
      firstHead.Set(memory.At(first));
      secondHead.Set(memory.At(second));
      return HeadPrecedes(firstHead, secondHead);
    });
  }
}

// Sources of sorted entries drained through the tournament come out exactly as one
// sort of all of them by the one comparison: whatever the number of sources (one, a
// power of two, one more), empty sources among them, keys that share more than the
// packed head, keys of 255 bytes 0xFF that only the location tells from an exhausted
// source, and equal keys in different sources.
TEST(MergeHeads, TournamentDrainsSourcesInKeyOrder) {
  std::mt19937 random(12);
  const std::string shared(30, 'k');
  const std::string high(255, '\xFF');
  for (size_t sourceCount : {1u, 2u, 3u, 7u, 8u, 9u, 64u, 611u}) {
    EntryMemory memory;
    std::vector<std::vector<uint32_t>> sources(sourceCount);
    std::vector<uint32_t> all;
    int32_t location = 0;
    for (auto& source : sources) {
      size_t count = random() % 4 == 0 ? 0 : random() % 20;
      for (size_t i = 0; i < count; ++i) {
        std::string key = random() % 9 == 0 ? high : shared.substr(0, random() % 31);
        if (random() % 2) key += static_cast<char>('a' + random() % 3);
        // The location grows by 1 to 5 with each entry across all sources, so no two entries tie.
        // The expected order is therefore unique and can be compared offset by offset.
        source.push_back(memory.Add(key, location += 1 + static_cast<int32_t>(random() % 5)));
      }
      KeyOrder order;
      std::sort(source.begin(), source.end(),
                [&](uint32_t x, uint32_t y) { return order(memory.At(x), memory.At(y)); });
      all.insert(all.end(), source.begin(), source.end());
    }
    std::sort(all.begin(), all.end(),
              [&](uint32_t x, uint32_t y) { return KeyOrder()(memory.At(x), memory.At(y)); });

    // next[k] is the index in source k of the entry its head now shows; it equals the source's
    // size once that source is used up.
    std::vector<size_t> next(sourceCount, 0);
    std::vector<MergeHead> heads(sourceCount);
    for (size_t k = 0; k < sourceCount; ++k) {
      heads[k].Source = static_cast<uint32_t>(k);
      // No entry is added after this point, so the pointers given to the heads stay valid through
      // the merge. An empty source still takes a place in the tree, with the exhausted entry as
      // its head.
      heads[k].Set(sources[k].empty() ? ExhaustedEntry() : memory.At(sources[k][0]));
    }
    LoserTree tree(std::move(heads));
    std::vector<uint32_t> merged;
    while (!tree.Done()) {
      MergeHead& head = tree.Winner();
      const std::vector<uint32_t>& source = sources[head.Source];
      merged.push_back(source[next[head.Source]++]);
      size_t at = next[head.Source];
      // The winner's head is refilled in place, and Replay must follow before Done or Winner is
      // asked again. For a source of two entries, next goes from 0 to 1 and the head shows the
      // second; at 2 it shows the exhausted entry.
      head.Set(at < source.size() ? memory.At(source[at]) : ExhaustedEntry());
      tree.Replay();
    }
    EXPECT_EQ(all, merged) << sourceCount << " sources";
  }
}

// The drain loop above would then never ask for a winner, which does not exist here.
TEST(MergeHeads, TournamentOfNoSourcesIsDone) {
  LoserTree tree({});
  EXPECT_TRUE(tree.Done());
}

}  // namespace
}  // namespace qdx
