// The loading phase of the sorter and the estimator: the sequence file is loaded as
// an internal form file, or compiled as a specification when it is not one.
#pragma once

#include "engine/collating_engine.h"
#include "phases/control_file.h"

namespace qdx {

// Returns with the table loaded, or ends the program with its message and exit code 1.
void LoadCollatingSequence(Platform& platform, const ControlSettings& settings,
                           CollatingEngine& engine);

}  // namespace qdx
