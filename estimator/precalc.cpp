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

constexpr size_t BannerInnerWidth = 77;

// The three banner lines in code page 437: a double-line box around the title.
void ShowBanner(Console& console) {
  const std::string horizontal(BannerInnerWidth, '\xCD');
  const std::string title = "PRECALC 3.00";
  const size_t left = (BannerInnerWidth - title.size()) / 2;  // 32, and 33 to the right
  console.ClearScreen();
  console.WriteBannerLine("\xC9" + horizontal + "\xBB");
  console.WriteBannerLine("\xBA" + std::string(left, ' ') + title +
                          std::string(BannerInnerWidth - left - title.size(), ' ') + "\xBA");
  console.WriteBannerLine("\xC8" + horizontal + "\xBC");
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
