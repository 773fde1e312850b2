// A pass stored by hand, as the pass loader would store it: the keys in the given
// order, the i-th at RecordLocation i * step, in a KeyMemory outside the heap.
#pragma once

#include <string>
#include <vector>

#include "phases/pass_loop.h"
#include "sorter/passes/key_sort.h"
#include "sorter/passes/sort_state.h"

namespace qdx::test {

struct HandPass {
  explicit HandPass(const std::vector<std::string>& keys, int32_t step = 10) {
    memory.resize(keys.size() * LargestEntrySize + 1);
    state.KeyMemory = memory.data();
    int32_t location = 0;
    for (const std::string& text : keys) {
      InternalKey key;
      key.Assign(text);
      StoreKeyEntry(state, location, key.Bytes, key.Length);
      location += step;
    }
  }

  std::vector<uint8_t> memory;
  SortState state;
};

}  // namespace qdx::test
