// The estimator's command line: a control file and an input file, nothing else.
#pragma once

#include <cstdint>

#include "phases/file_names.h"
#include "phases/memory_budget.h"
#include "platform/platform.h"

namespace qdx {

// Set once by CheckEstimatorCommandLine and read for the rest of the run. Each name is
// opened and shown as typed.
struct EstimatorSettings {
  UserFileName ControlFileName;
  UserFileName InputFileName;
  // The input's size when the check could tell it (else 0), for the verdict on /KEYS
  // output, which the sorter gives from the size alone.
  uint64_t InputFileSize = 0;
  // The largest input the sorter would hold in memory under the run's memory budget
  // (phases/memory_budget.h), for the prediction of its road.
  uint64_t LargestHeldInput = qdx::LargestHeldInput(DefaultMemoryBudget);
};

// Fills `settings` from exactly two arguments naming existing files and from the memory
// budget, which is read first. Returns only on success; otherwise writes the usage text,
// the budget's refusal or the missing file's name and ends the program with exit code 1.
// The control file is checked first, so with both missing only it is named.
void CheckEstimatorCommandLine(Platform& platform, EstimatorSettings& settings);

// The size of the regular file `name`, or 0 when it cannot be told.
uint64_t InputFileSizeOf(FileSystem& fileSystem, const std::string& name);

// Writes the usage text and ends the program with exit code 1.
[[noreturn]] void ShowEstimatorUsage(Console& console);

}  // namespace qdx
