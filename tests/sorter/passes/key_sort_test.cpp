/*
 * Checks the sorting of key references against orders worked out separately. SortKeyArray runs on
 * a pass built from a list of keys, and its result is turned back into input positions and
 * compared with a stable sort of the same keys. SortReferences is called directly on entries with
 * shuffled locations and compared with std::sort over whole entries. The last test checks the scan
 * count that SortKeyArray writes to the console.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "sorter/passes/key_sort.h"
#include "tests/sorter/hand_pass.h"
#include "tests/support/fakes.h"

namespace qdx {
namespace {

// The input position of each reference, in the array's order.
std::vector<int> Order(const test::HandPass& pass) {
  // Relies on the pass giving the key at position i a location from 10 * i to 10 * i + 9, so that
  // the division yields i.
  std::vector<int> order;
  for (const SortReference& reference : pass.state.KeyArray) {
    order.push_back(EntryLocation(pass.state.KeyMemory + reference.Entry) / 10);
  }
  return order;
}

// The casts matter where char is signed: \x80 would be -128 there and come before \x7F. When one
// key is a prefix of the other, the shorter one is less.
bool UnsignedLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// KeyOrder as told: unsigned bytes, a prefix first, identical keys in input order.
std::vector<int> ReferenceOrder(const std::vector<std::string>& keys) {
  // Sorts positions instead of keys. They start ascending and the sort is stable, so equal keys
  // keep their input order: "b", "a", "b" gives 1, 0, 2.
  std::vector<int> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return UnsignedLess(keys[a], keys[b]); });
  return order;
}

std::vector<int> SortedOrder(const std::vector<std::string>& keys) {
  test::HandPass pass(keys);
  StringSink sink;
  Console console(sink);
  SortKeyArray(console, pass.state);
  return Order(pass);
}

TEST(KeySort, OrdersAroundThePackedPrefix) {
  const std::string ff255(255, '\xFF');
  const std::string eight = "ABCDEFGH";
  std::vector<std::string> keys = {
      "ABC", "AB", std::string("A\0", 2), "A", "", ff255, "\x7F", "\x80", "ABC",
      eight + "Z", eight, eight + "A", eight + "A" + std::string(200, 'q'), eight + "A",
      std::string(254, '\xFF'), "", ff255, "\x80\x01", "\x7F\xFF", std::string("\0", 1),
  };
  EXPECT_EQ(ReferenceOrder(keys), SortedOrder(keys));
  // The empty keys stand at positions 4 and 15 and the keys of 255 bytes 0xFF at 5 and 16, so the
  // two ends of the result also show how ties are settled.
  std::vector<int> order = SortedOrder(keys);
  EXPECT_EQ(4, order.front()) << "an empty key comes first, the earlier one first";
  EXPECT_EQ(16, order.back()) << "255 bytes 0xFF come last, in input order";
}

// A reference packs the first 12 key bytes, padded with 0: keys that differ first at,
// just before or just after that boundary, and keys whose real 0 bytes meet the padding.
TEST(KeySort, OrdersAroundTheSecondPackedWord) {
  const std::string twelve = "ABCDEFGHIJKL";
  const std::string zeros(4, '\0');
  // The first 8 letters alone, with one 0 byte and with four 0 bytes all pack to the same 12
  // bytes, so their lengths 8, 9 and 12 must decide. The two keys with 200 letters z differ only
  // in their 213th byte.
  std::vector<std::string> keys = {
      twelve + "B", twelve, twelve.substr(0, 11), twelve + "A", twelve.substr(0, 8) + zeros,
      twelve.substr(0, 8), twelve.substr(0, 8) + zeros + "A", twelve.substr(0, 11) + "\x80",
      twelve.substr(0, 11) + "\x7F", twelve + "A", twelve.substr(0, 8) + std::string(1, '\0'),
      twelve + std::string(200, 'z') + "2", twelve + std::string(200, 'z') + "1", twelve + "\xFF",
  };
  EXPECT_EQ(ReferenceOrder(keys), SortedOrder(keys));
}

TEST(KeySort, RandomKeysWithLongSharedPrefixesAndDuplicates) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> keys(1 + random() % 3000);
    for (std::string& key : keys) {
      // Few distinct bytes and lengths around the prefix size make ties and near-ties.
      size_t length = random() % 4 == 0 ? random() % 256 : 6 + random() % 10;
      // The bytes are 0xFD, 0xFE or 0xFF. Three keys in four on average have 6 to 15 of them,
      // which puts their ends on both sides of the 12 packed bytes.
      for (size_t i = 0; i < length; ++i) key.push_back(static_cast<char>(0xFD + random() % 3));
    }
    ASSERT_EQ(ReferenceOrder(keys), SortedOrder(keys)) << "round " << round;
  }
}

// Keys stored at shuffled RecordLocations, so that equal keys are not in input order,
// sorted by SortReferences and by std::sort over the whole entries.
struct ShuffledPass {
  explicit ShuffledPass(const std::vector<std::string>& keys, std::mt19937& random) {
    std::vector<int32_t> locations(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) locations[i] = static_cast<int32_t>(i * 7);
    std::shuffle(locations.begin(), locations.end(), random);
    // Sized once for the largest possible entries, so the buffer does not move while it is filled.
    // The extra byte keeps it from being empty when there are no keys.
    memory.resize(keys.size() * LargestEntrySize + 1);
    uint32_t used = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(keys[i].data());
      size_t size = EncodeKeyEntry(memory.data() + used, locations[i], bytes,
                                   static_cast<uint8_t>(keys[i].size()));
      // Made only after the entry is encoded, because the reference packs key bytes read from it.
      references.push_back(MakeSortReference(memory.data(), used));
      used += static_cast<uint32_t>(size);
    }
  }

  // An offset names exactly one entry, so two equal offset lists mean the same order, even among
  // equal keys.
  std::vector<uint32_t> Entries() const {
    std::vector<uint32_t> entries;
    for (const SortReference& reference : references) entries.push_back(reference.Entry);
    return entries;
  }

  std::vector<uint8_t> memory;
  // Holds offsets into memory rather than pointers, so a copy of this array can be sorted against
  // the same buffer.
  std::vector<SortReference> references;
};

// The alphabet must not be empty, since its size is the divisor. As a std::string it can contain 0
// bytes.
std::string RandomKey(std::mt19937& random, size_t length, const std::string& alphabet) {
  std::string key;
  for (size_t i = 0; i < length; ++i) key.push_back(alphabet[random() % alphabet.size()]);
  return key;
}

TEST(KeySort, RadixSortAgreesWithTheOneComparison) {
  std::mt19937 random(13);
  // The explicit length of 5 keeps the leading 0 byte, which would otherwise end the literal at
  // once.
  const std::string binary = std::string("\0\x01\x7F\x80\xFF", 5);
  const std::string shared(20, 'S');
  struct Case {
    const char* name;
    // Called once for each key. The makers share one generator by reference, so adding or
    // reordering cases changes the keys of the cases after them.
    std::function<std::string()> key;
  };
  const std::vector<Case> cases = {
      {"random bytes, lengths 0..30", [&] { return RandomKey(random, random() % 31, binary); }},
      {"all equal", [&] { return std::string("same key"); }},
      {"all-equal 8-byte prefixes",
       [&] { return shared.substr(0, 8) + RandomKey(random, random() % 8, binary); }},
      {"all-equal 12-byte prefixes",
       [&] { return shared + RandomKey(random, random() % 4, binary); }},
      {"prefixes of each other", [&] { return shared.substr(0, random() % 21); }},
      {"real 0 bytes against the padding",
       [&] { return std::string("AB") + std::string(random() % 14, '\0'); }},
      {"wide first byte", [&] { return RandomKey(random, 1 + random() % 30, std::string(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
       }},
      {"long keys", [&] { return shared + RandomKey(random, 200 + random() % 56, "ab"); }},
  };
  for (const Case& c : cases) {
    for (size_t count : {0, 1, 2, 63, 64, 65, 700, 16383}) {
      std::vector<std::string> keys(count);
      for (std::string& key : keys) key = c.key();
      ShuffledPass pass(keys, random);
      // Copied before the sort, so both sorts start from the same shuffled references.
      std::vector<SortReference> expected = pass.references;
      const uint8_t* memory = pass.memory.data();
      // The locations are distinct, so no two entries compare equal and there is just one right
      // order. That is why an unstable sort can serve as the expectation.
      std::sort(expected.begin(), expected.end(), [memory](const auto& a, const auto& b) {
        return CompareKeyEntries(memory + a.Entry, memory + b.Entry) < 0;
      });
      SortReferences(pass.references.data(), pass.references.data() + count, memory);
      std::vector<uint32_t> sorted = pass.Entries();
      // The sorted offsets are already saved, so the pass can take the expected references and
      // have Entries list them the same way.
      pass.references = expected;
      ASSERT_EQ(pass.Entries(), sorted) << c.name << ", " << count << " keys";
    }
  }
}

TEST(KeySort, ScanCounterShowsOneScanPerGap) {
  struct Case {
    int keys;
    std::string shown;
  };
  // The number is how often the key count can be halved, rounding down, before it reaches 0, with
  // the first half as the first gap: 7 gives gaps 3 and 1, so 2 scans; 1000 gives 500, 250, 125,
  // 62, 31, 15, 7, 3 and 1, so 9. With no key or one key there is no gap and no number.
  for (const Case& c : std::vector<Case>{{0, ""}, {1, ""}, {2, "1"}, {3, "1"}, {4, "2"},
                                         {7, "2"}, {8, "3"}, {1000, "9"}, {16383, "13"}}) {
    test::HandPass pass(std::vector<std::string>(c.keys, "k"));
    StringSink sink;
    Console console(sink);
    SortKeyArray(console, pass.state);
    // The whole text is compared: the label and the line end appear even without a scan, and only
    // the final count is left in the text.
    EXPECT_EQ("Key array scan " + c.shown + "\n", sink.Text()) << c.keys << " keys";
  }
}

}  // namespace
}  // namespace qdx
