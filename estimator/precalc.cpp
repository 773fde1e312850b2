#include "estimator/precalc.h"

#include <string>

#include "engine/collating_engine.h"
#include "engine/control_file.h"
#include "engine/sequence_loading.h"
#include "estimator/command_line.h"
#include "estimator/report.h"
#include "estimator/simulation.h"

namespace qdx {

namespace {

// The banner's lines are 79 characters wide, as the sorter's.
void ShowBanner(Console& console) {
  console.ClearScreen();
  console.WriteBanner("PRECALC 3.00", 77);
}

}  // namespace

void RunPrecalc(Platform& platform) {
  CollatingEngine engine(platform);
  ShowBanner(platform.console);
  EstimatorSettings settings;
  CheckEstimatorCommandLine(platform, settings);
  ControlSettings control;
  ReadControlFile(platform, settings.ControlFileName, control);
  LoadCollatingSequence(platform, control, engine);
  EstimatorStatistics statistics;
  RunPassSimulation(platform, settings, control, engine, statistics);
  WriteEstimateReport(platform, statistics);
}

}  // namespace qdx
