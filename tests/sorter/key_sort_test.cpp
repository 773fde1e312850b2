/*
 * Checks the order that SortKeyArray gives a pass's key references against a separately computed
 * one. Keys are stored through HandPass, sorted in place, and read back as input positions, so
 * that equal keys stay distinguishable and stability is tested too. The expected positions come
 * from a stable sort of indexes under a plain byte comparison. A last test checks the scan count
 * written to the console instead of the order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "sorter/key_sort.h"
#include "tests/sorter/hand_pass.h"
#include "tests/support/fakes.h"

namespace qdx {
namespace {

// The input position of each reference, in the array's order.
std::vector<int> Order(const test::HandPass& pass) {
  std::vector<int> order;
  for (const SortReference& reference : pass.state.KeyArray) {
    // HandPass stores the i-th key at location i * 10 by default, so the division recovers i:
    // location 160 is key 16. Another step there would break this.
    order.push_back(EntryLocation(pass.state.KeyMemory + reference.Entry) / 10);
  }
  return order;
}

// The casts matter where char is signed: there "\x80" would be negative and come before "\x7F".
bool UnsignedLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// KeyOrder as told: unsigned bytes, a prefix first, identical keys in input order.
std::vector<int> ReferenceOrder(const std::vector<std::string>& keys) {
  std::vector<int> order(keys.size());
  // The indexes start ascending, so the stable sort leaves equal keys in input order.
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
  // The explicit length in std::string("A\0", 2) keeps the 0 byte, which a bare literal would
  // lose.
  std::vector<std::string> keys = {
      "ABC", "AB", std::string("A\0", 2), "A", "", ff255, "\x7F", "\x80", "ABC",
      eight + "Z", eight, eight + "A", eight + "A" + std::string(200, 'q'), eight + "A",
      std::string(254, '\xFF'), "", ff255, "\x80\x01", "\x7F\xFF", std::string("\0", 1),
  };
  EXPECT_EQ(ReferenceOrder(keys), SortedOrder(keys));
  std::vector<int> order = SortedOrder(keys);
  EXPECT_EQ(4, order.front()) << "an empty key comes first, the earlier one first";
  EXPECT_EQ(16, order.back()) << "255 bytes 0xFF come last, in input order";
}

// A reference packs the first 12 key bytes, padded with 0: keys that differ first at,
// just before or just after that boundary, and keys whose real 0 bytes meet the padding.
TEST(KeySort, OrdersAroundTheSecondPackedWord) {
  const std::string twelve = "ABCDEFGHIJKL";
  const std::string zeros(4, '\0');
  // Keys 5, 10 and 4 pad to the same 12 bytes, so only their lengths of 8, 9 and 12 can order
  // them.
  std::vector<std::string> keys = {
      twelve + "B", twelve, twelve.substr(0, 11), twelve + "A", twelve.substr(0, 8) + zeros,
      twelve.substr(0, 8), twelve.substr(0, 8) + zeros + "A", twelve.substr(0, 11) + "\x80",
      twelve.substr(0, 11) + "\x7F", twelve + "A", twelve.substr(0, 8) + std::string(1, '\0'),
      twelve + std::string(200, 'z') + "2", twelve + std::string(200, 'z') + "1", twelve + "\xFF",
  };
  EXPECT_EQ(ReferenceOrder(keys), SortedOrder(keys));
}

TEST(KeySort, RandomKeysWithLongSharedPrefixesAndDuplicates) {
  // The fixed seed repeats the same keys on every run, so a reported round can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> keys(1 + random() % 3000);
    for (std::string& key : keys) {
      // Few distinct bytes and lengths around the prefix size make ties and near-ties.
      size_t length = random() % 4 == 0 ? random() % 256 : 6 + random() % 10;
      for (size_t i = 0; i < length; ++i) key.push_back(static_cast<char>(0xFD + random() % 3));
    }
    ASSERT_EQ(ReferenceOrder(keys), SortedOrder(keys)) << "round " << round;
  }
}

TEST(KeySort, ScanCounterShowsOneScanPerGap) {
  struct Case {
    int keys;
    std::string shown;
  };
  // The expected count is how often the key count can be halved, rounding down, before reaching 1:
  // 7 gives gaps 3 and 1, hence 2 scans. With 0 or 1 keys no number appears.
  for (const Case& c : std::vector<Case>{{0, ""}, {1, ""}, {2, "1"}, {3, "1"}, {4, "2"},
                                         {7, "2"}, {8, "3"}, {1000, "9"}, {16383, "13"}}) {
    test::HandPass pass(std::vector<std::string>(c.keys, "k"));
    StringSink sink;
    Console console(sink);
    SortKeyArray(console, pass.state);
    EXPECT_EQ("Key array scan " + c.shown + "\n", sink.Text()) << c.keys << " keys";
  }
}

}  // namespace
}  // namespace qdx
