// The input as the merge reads it: the passes' own open file, checked against the
// status it had when the passes began.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "sorter/run_settings.h"
#include "sorter/passes/sort_state.h"

namespace qdx {

// Ends the program with "The input file NAME changed during the sort." and exit code 1
// when state.Input is no longer the size it was, or was written to, since the passes
// began, or was cut short under the view that holds it; returns otherwise. A failed status query is a run-time error at `place`.
void RequireUnchangedInput(Platform& platform, const RunSettings& settings,
                           const SortState& state, std::string_view place);

}  // namespace qdx
