// The heads of the merge: the next KeyEntry not yet written of each source that is not
// exhausted, and the choice of the one that comes first in KeyOrder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/key_entry.h"

namespace qdx {

// Heads of different runs meet near one another in key order and so often share a long
// start; the first HeadBytes of the key, packed, tell nearly all of them apart without
// reading an entry.
constexpr size_t HeadWords = 3;
constexpr size_t HeadBytes = 8 * HeadWords;

struct MergeHead {
  uint64_t Words[HeadWords] = {};
  uint32_t Source = 0;  // index into the merge's sources
  const uint8_t* Entry = nullptr;

  void Set(const uint8_t* entry) {
    const uint8_t* key = entry + KeyEntryKeyOffset;
    size_t length = EntryKeyLength(entry);
    for (size_t w = 0; w < HeadWords; ++w) Words[w] = PackKeyWord(key, length, 8 * w);
    Entry = entry;
  }
};

// True when the entry of `first` comes before that of `second` in the order
// `Direction`.
template <KeyDirection Direction>
inline bool HeadPrecedesIn(const MergeHead& first, const MergeHead& second) {
  for (size_t w = 0; w < HeadWords; ++w) {
    if (first.Words[w] != second.Words[w]) {
      return Direction == KeyDirection::Ascending ? first.Words[w] < second.Words[w]
                                                  : first.Words[w] > second.Words[w];
    }
  }
  return CompareEntriesAfter<Direction>(first.Entry, second.Entry, HeadBytes) < 0;
}

// True when the entry of `first` comes before that of `second` in KeyOrder.
inline bool HeadPrecedes(const MergeHead& first, const MergeHead& second) {
  return HeadPrecedesIn<KeyDirection::Ascending>(first, second);
}

// The entry that an exhausted source shows, so that it comes after every real entry in
// the order `direction` and the merge needs no test for exhausted sources: at a
// location no record has (0xFFFFFFFF, past every RecordLocation as the one comparison
// reads them unsigned), a key of 255 bytes 0xFF for KeyOrder, an empty key for the
// descending order.
inline const uint8_t* ExhaustedEntry(KeyDirection direction = KeyDirection::Ascending) {
  static const auto ascending = [] {
    std::array<uint8_t, LargestEntrySize> bytes;
    bytes.fill(0xFF);
    return bytes;
  }();
  static const std::array<uint8_t, KeyEntryKeyOffset> descending = {0xFF, 0xFF, 0xFF, 0xFF, 0};
  return direction == KeyDirection::Ascending ? ascending.data() : descending.data();
}

// A tournament of the merge's heads (a loser tree): the head that comes first in the
// merge's order is the winner, and when it is replaced only the matches on its way to
// the root are played again, about log2(sources) comparisons a record. Every inner
// node keeps the loser of its match. Ordered by the one comparison, which ties no two
// entries, so the output is the same whatever the order of the sources.
class LoserTree {
 public:
  // One head per source, Source its index; a source without entries shows
  // Exhausted(), the ExhaustedEntry of `direction`.
  explicit LoserTree(std::vector<MergeHead> heads, KeyDirection direction = KeyDirection::Ascending)
      : heads_(std::move(heads)), direction_(direction), exhausted_(ExhaustedEntry(direction)) {
    if (direction_ == KeyDirection::Ascending) {
      Build<KeyDirection::Ascending>();
    } else {
      Build<KeyDirection::Descending>();
    }
  }

  // True once every source is exhausted.
  bool Done() const { return heads_[tree_[0]].Entry == exhausted_; }
  // What an exhausted source shows.
  const uint8_t* Exhausted() const { return exhausted_; }
  // The head that comes first; change it with Set (Exhausted() once its source is
  // exhausted), then call Replay.
  MergeHead& Winner() { return heads_[tree_[0]]; }

  KeyDirection Order() const { return direction_; }
  void Replay() {
    if (direction_ == KeyDirection::Ascending) {
      ReplayIn<KeyDirection::Ascending>();
    } else {
      ReplayIn<KeyDirection::Descending>();
    }
  }
  // Replay for a loop that has asked Order() once.
  template <KeyDirection Direction>
  [[gnu::always_inline]] void ReplayIn() {
    uint32_t winner = tree_[0];
    for (size_t node = (heads_.size() + winner) / 2; node >= 1; node /= 2) {
      if (HeadPrecedesIn<Direction>(heads_[tree_[node]], heads_[winner])) std::swap(tree_[node], winner);
    }
    tree_[0] = winner;
  }

 private:
  template <KeyDirection Direction>
  void Build() {
    if (heads_.empty()) heads_.emplace_back().Set(exhausted_);
    const size_t n = heads_.size();
    tree_.assign(n, 0);
    std::vector<uint32_t> winners(2 * n);
    for (size_t i = 0; i < n; ++i) winners[n + i] = static_cast<uint32_t>(i);
    for (size_t node = n - 1; node >= 1; --node) {
      uint32_t left = winners[2 * node], right = winners[2 * node + 1];
      bool rightWins = HeadPrecedesIn<Direction>(heads_[right], heads_[left]);
      winners[node] = rightWins ? right : left;
      tree_[node] = rightWins ? left : right;
    }
    tree_[0] = n > 1 ? winners[1] : 0;
  }

  std::vector<MergeHead> heads_;
  KeyDirection direction_;
  const uint8_t* exhausted_;
  std::vector<uint32_t> tree_;  // tree_[0] the winner, tree_[1..n-1] the losers
};

}  // namespace qdx
