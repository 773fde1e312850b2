// The estimate report: what the simulation measured and what a real sort would need.
#pragma once

#include <cstdint>
#include <string>

#include "estimator/simulation.h"
#include "platform/platform.h"

namespace qdx {

// The whole report for `statistics` of an input of `inputFileSize` bytes, each line ended
// by "\n". With no kept record the means are shown as 0.00 and the estimates, which rest
// on them, are left out; the letters and digits that no element matched follow, when
// there are any. An input whose records could begin past the last location a key
// file holds (or one of whose kept records does) is said to be sortable to text alone.
std::string EstimateReportText(const EstimatorStatistics& statistics, uint64_t inputFileSize);

// Writes the report to standard output; a failing write ends the program through the
// run-time error report.
void WriteEstimateReport(Platform& platform, const EstimatorSettings& settings,
                         const EstimatorStatistics& statistics);

}  // namespace qdx
