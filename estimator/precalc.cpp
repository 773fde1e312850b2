/*
 * Picks the command line form and runs the present one as a chain of phases that pass their
 * results on through settings, control, engine and statistics.
 */
#include "estimator/precalc.h"

#include <string>

#include "phases/banner.h"
#include "engine/collating_engine.h"
#include "phases/control_file.h"
#include "phases/sequence_loading.h"
#include "estimator/command_line.h"
#include "estimator/filter_options.h"
#include "estimator/filter_run.h"
#include "estimator/report.h"
#include "estimator/simulation.h"

namespace qdx {

// The banner's lines are 79 characters wide, as the sorter's.
void ShowPrecalcBanner(Console& console) { ShowBanner(console, "PRECALC 3.00", 77); }

void RunPrecalc(Platform& platform) {
  // Leaves before an engine is made, since the filter run makes its own.
  if (!IsPresentPrecalcForm(platform.arguments)) return RunPrecalcFilter(platform);
  CollatingEngine engine(platform);
  ShowPrecalcBanner(platform.console);
  EstimatorSettings settings;
  CheckEstimatorCommandLine(platform, settings);
  ControlSettings control;
  ReadControlFile(platform, settings.ControlFileName, control);
  // Must precede the simulation, whose budget is the heap memory left after loading.
  LoadCollatingSequence(platform, control, engine);
  EstimatorStatistics statistics;
  RunPassSimulation(platform, settings, control, engine, statistics);
  WriteEstimateReport(platform, settings, statistics);
}

}  // namespace qdx
