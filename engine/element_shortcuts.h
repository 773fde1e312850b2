// Shortcuts for the mode 3 key builder. At almost every place of a key text the character
// and the one after it decide which element matches: no element of three or more
// characters begins with that pair. The shortcuts hold, for each such pair, the weights
// of the matching element and its length, so that a character costs one lookup instead
// of a walk down its list; only a pair that begins a longer element sends the builder to
// the list. The engine makes them whenever a table becomes loaded; they give exactly
// the keys of the plain list walk (CollatingEngine::BuildInternalKeyByListWalk).
#pragma once

#include <cstdint>
#include <vector>

namespace qdx {

struct CollatingTable;

// What matches at a character c1 followed by c2 when no element of three or more
// characters begins with c1, c2: the element c1 c2 (Length 2), else the element c1
// (Length 1), else nothing (Length 1, weights 0 and 0). Length 0: walk the list.
struct PairShortcut {
  uint16_t Primary = 0;
  uint16_t Secondary = 0;
  uint8_t Length = 1;
};

struct ElementShortcuts {
  // Indexed by c1 + 256 * c2; empty when the table has no NodeBlock (modes 1 and 2), and
  // for a table of one-byte weights whose builder reads NarrowPairs alone (no NarrowWalks).
  std::vector<PairShortcut> Pairs;
  // The weights of the one-character element of each code, for the last character of a
  // text, where nothing longer fits; 0 and 0 when there is none.
  uint16_t Primary[256] = {};
  uint16_t Secondary[256] = {};
  // For tables whose weights are one byte each (PrimaryWidth 1, and SecondaryWidth 1 or no
  // secondary level): the pairs in one word each, for a builder with one load a
  // position: the flags NarrowTwoCharacters, NarrowContributes and NarrowWalk, and the
  // weights at NarrowPrimaryShift and NarrowSecondaryShift. Empty for other tables.
  std::vector<uint32_t> NarrowPairs;
  // The same for a last character: its one-character element or nothing.
  uint32_t NarrowSingles[256] = {};
  // Some narrow pair has NarrowWalk.
  bool NarrowWalks = false;

  // Made for a table: Pairs, or for one-byte weights NarrowPairs in their place.
  bool Made() const { return !Pairs.empty() || !NarrowPairs.empty(); }

  // For a table of the third level or expansions, whose builder walks the lists for the
  // element at each place: the element the walk finds at c1 followed by c2, indexed by
  // c1 + 256 * c2, as its offset in the NodeBlock plus 1, with ExtendedTwoCharacters
  // when it is c1 c2 itself; 0 where no element matches, and ExtendedWalk where an
  // element of three or more characters begins with c1 c2 (or the offset does not
  // fit), so that the characters after them decide. The length in the entry lets the
  // builder step on before it reads the element. Empty for other tables, which the
  // entries above serve.
  std::vector<uint16_t> ExtendedPairs;
  // The same for a last character, where only a one-character element fits.
  uint16_t ExtendedSingles[256] = {};
};

constexpr uint16_t ExtendedWalk = 0xFFFF;
constexpr uint16_t ExtendedTwoCharacters = 0x8000;
constexpr uint16_t ExtendedOffsets = 0x7FFF;  // the bits of the offset plus 1

// The flags of a narrow entry: the element is c1 c2; its primary weight is not 0; a longer
// element begins with c1 c2, so the list decides. They are the low bits, which the builder
// combines without shifts.
constexpr uint32_t NarrowTwoCharacters = 1;
constexpr uint32_t NarrowContributes = 2;
constexpr uint32_t NarrowWalk = 4;
constexpr int NarrowPrimaryShift = 16;
constexpr int NarrowSecondaryShift = 24;

// Fills `shortcuts` from a table and its NodeBlock (null in modes 1 and 2, where there
// is nothing to fill). The shortcuts stay valid as long as the table, for the run.
// Allocates the pair tables once (384 KiB; 256 KiB for one-byte weights, and the 384 KiB
// besides when some element has three or more characters), outside the program's heap,
// whose free memory the programs report.
void PrepareElementShortcuts(const CollatingTable& table, const uint8_t* nodeBlock,
                             ElementShortcuts& shortcuts);
// Fills `shortcuts` with ExtendedPairs alone, for a table of the third level or
// expansions and its NodeBlock (128 KiB).
void PrepareExtendedShortcuts(const uint8_t* nodeBlock, ElementShortcuts& shortcuts);

}  // namespace qdx
