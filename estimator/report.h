// The estimate report: what the simulation measured and what a real sort would need.
#pragma once

#include <string>

#include "estimator/simulation.h"
#include "platform/platform.h"

namespace qdx {

// The whole report for `statistics`, each line ended by "\n". With no kept record the
// means are shown as 0.00 and the estimates, which rest on them, are left out.
std::string EstimateReportText(const EstimatorStatistics& statistics);

// Writes the report to standard output; a failing write ends the program through the
// run-time error report.
void WriteEstimateReport(Platform& platform, const EstimatorStatistics& statistics);

}  // namespace qdx
