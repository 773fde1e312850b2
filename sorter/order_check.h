// The check that an input is already in order: read once and keyed as the sort keys
// it, nothing written and no temporary file made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/collating_engine.h"
#include "phases/control_file.h"
#include "sorter/run_settings.h"

namespace qdx {

// The first record out of order: its line number in the input (from 1) and its text.
struct Disorder {
  uint64_t LineNumber = 0;
  std::string Line;
};

// The first record that the sort would place before the record before it (under
// settings.Reverse and settings.Unique as the sort reads them), or nothing when the
// input is in order.
std::optional<Disorder> FindDisorder(Platform& platform, const RunSettings& settings, const ControlSettings& control,
                                     const CollatingEngine& engine);

}  // namespace qdx
