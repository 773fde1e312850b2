#include "estimator/precalc.h"

#include <string>

#include "phases/banner.h"
#include "engine/collating_engine.h"
#include "phases/control_file.h"
#include "phases/sequence_loading.h"
#include "estimator/command_line.h"
#include "estimator/report.h"
#include "estimator/simulation.h"

namespace qdx {

namespace {

// The banner's lines are 79 characters wide, as the sorter's.
void ShowPrecalcBanner(Console& console) { ShowBanner(console, "PRECALC 3.00", 77); }

}  // namespace

void RunPrecalc(Platform& platform) {
  CollatingEngine engine(platform);
  ShowPrecalcBanner(platform.console);
  EstimatorSettings settings;
  CheckEstimatorCommandLine(platform, settings);
  settings.LargestHeldInput = LargestHeldInput(platform.machine);
  ControlSettings control;
  ReadControlFile(platform, settings.ControlFileName, control);
  LoadCollatingSequence(platform, control, engine);
  EstimatorStatistics statistics;
  RunPassSimulation(platform, settings, control, engine, statistics);
  WriteEstimateReport(platform, statistics);
}

}  // namespace qdx
