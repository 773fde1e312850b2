// The letters and digits that no element of the sequence matches, gathered over the
// records' key fields (engine/left_out.h): each character with its count and the first
// line it occurs on. precalc lists them after its report; the sorter's filter form says
// how many there were.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qdx {

class LeftOutTally {
 public:
  struct Character {
    int64_t Count = 0;
    int64_t FirstLine = 0;  // counted from 1
  };

  // One occurrence more of `character` on line `line`; lines come in ascending order.
  void Note(std::string_view character, int64_t line);
  // The occurrences of `later`, gathered over the lines that follow the `linesBefore`
  // lines this tally has seen, its lines counted from 1 after them.
  void Add(const LeftOutTally& later, int64_t linesBefore);

  int64_t Total() const { return total_; }
  // By the bytes of the characters, that is by their codes.
  const std::map<std::string, Character, std::less<>>& Characters() const { return characters_; }

 private:
  std::map<std::string, Character, std::less<>> characters_;
  int64_t total_ = 0;
};

// precalc's list after its report, each line ended by "\n"; empty when nothing was left
// out. A character is shown as it is, with its codes in angle brackets as a sequence
// names them.
std::string LeftOutListText(const LeftOutTally& tally);

// The filter form's line on standard error (without its line end), for a total above 0.
std::string LeftOutNotice(int64_t total);

}  // namespace qdx
