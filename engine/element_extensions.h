// What a table of the third level or expansions holds beside its NodeBlock: for each
// element that has them, its third weight and, for an expansion, the weights of the
// elements it weighs as. The NodeBlock's layout is the same for every table; these are
// kept apart so that a table without them is the table it always was.
#pragma once

#include <cstdint>
#include <vector>

namespace qdx {

// One element's weights at the three levels.
struct ElementWeights {
  uint16_t Primary = 0;
  uint16_t Secondary = 0;
  uint16_t Third = 0;
  bool operator==(const ElementWeights&) const = default;
};

// An element with a third weight or an expansion. Count 0: the element weighs as its
// NodeBlock weights and Third. Count 1 to MaxExpansionLength: it weighs as the Count
// weights from Components[First] on, and Third is its own third weight.
struct ExtendedElement {
  uint16_t Offset = 0;
  uint16_t Third = 0;
  uint8_t Count = 0;
  uint32_t First = 0;
};

struct ElementExtensions {
  // In increasing order of Offset, the element's offset in the NodeBlock.
  std::vector<ExtendedElement> Elements;
  std::vector<ElementWeights> Components;
  // Indexed by a NodeBlock offset: 1 + the index of its ExtendedElement, or 0. Filled by
  // IndexElementExtensions; empty while Elements is.
  std::vector<uint32_t> ByOffset;

  bool Empty() const { return Elements.empty(); }
};

// Fills `extensions.ByOffset` from its Elements.
inline void IndexElementExtensions(ElementExtensions& extensions) {
  extensions.ByOffset.clear();
  if (extensions.Elements.empty()) return;
  extensions.ByOffset.assign(65536, 0);
  for (size_t i = 0; i < extensions.Elements.size(); ++i) {
    extensions.ByOffset[extensions.Elements[i].Offset] = static_cast<uint32_t>(i + 1);
  }
}

}  // namespace qdx
