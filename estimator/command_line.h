// The estimator's command line: a control file and an input file, nothing else.
#pragma once

#include <cstdint>

#include "phases/held_input.h"

#include "phases/file_names.h"
#include "platform/platform.h"

namespace qdx {

// Set once by CheckEstimatorCommandLine and read for the rest of the run. Each name is
// opened as typed and shown in upper case.
struct EstimatorSettings {
  UserFileName ControlFileName;
  UserFileName InputFileName;
  // The largest input the sorter holds in memory (phases/held_input.h), which decides
  // what its run files hold.
  uint64_t LargestHeldInput = LargestInputImage;
};

// Fills `settings` from exactly two arguments naming existing files. Returns only on
// success; otherwise writes the usage text or the missing file's name and ends the
// program with exit code 1. The control file is checked first, so with both missing
// only it is named.
void CheckEstimatorCommandLine(Platform& platform, EstimatorSettings& settings);

// Writes the usage text and ends the program with exit code 1.
[[noreturn]] void ShowEstimatorUsage(Console& console);

}  // namespace qdx
