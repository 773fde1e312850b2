// Shortcuts for the mode 3 key builder. Most characters of a key text begin no element
// longer than one character at their place; the shortcuts tell those characters by the
// character and the one after it, and give their weights with one lookup instead of a
// walk down their list. Built once for a loaded table, they give exactly the keys of
// CollatingEngine::BuildInternalKey.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/collating_engine.h"

namespace qdx {

struct ElementShortcuts {
  bool Ready = false;
  // Bit c2 of LongerStarts[c1]: an element of two or more characters begins with c1, c2.
  uint64_t LongerStarts[256][4] = {};
  // The weights of the one-character element of each code; 0 and 0 when there is none.
  uint16_t Primary[256] = {};
  uint16_t Secondary[256] = {};
};

// Fills `shortcuts` from the loaded table of `engine` (in modes 1 and 2 there is nothing
// to fill) and sets Ready. The shortcuts stay valid as long as the table, for the run.
void PrepareElementShortcuts(const CollatingEngine& engine, ElementShortcuts& shortcuts);

// BuildInternalKey of `engine` with the shortcuts of its table, which must be Ready.
bool BuildInternalKeyWithShortcuts(const CollatingEngine& engine, const ElementShortcuts& shortcuts,
                                   std::string_view keyText, InternalKey& key, int16_t& result);

}  // namespace qdx
