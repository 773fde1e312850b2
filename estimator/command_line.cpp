#include "estimator/command_line.h"

#include <memory>
#include <string_view>

#include "phases/front_end.h"

namespace qdx {

namespace {

// The text names the sorter: the two files are the sorter's.
constexpr std::string_view UsageEnd[] = {
    "",
    "   See QUORDEX.DOC for more detailed information.",
};

}  // namespace

void ShowEstimatorUsage(Console& console) {
  ShowUsageText(console, "   PRECALC requires two arguments:", UsageEnd);
}

void CheckEstimatorCommandLine(Platform& platform, EstimatorSettings& settings) {
  if (platform.arguments.size() != 2) ShowEstimatorUsage(platform.console);
  settings.LargestHeldInput = LargestHeldInput(MemoryBudget(platform));
  settings.ControlFileName = RequireExistingFile(platform, 0, "control");
  settings.InputFileName = RequireExistingFile(platform, 1, "input");
  // An input that cannot be opened or measured here is reported by the simulation, in
  // its own words, as before.
  std::unique_ptr<File> input;
  if (platform.fileSystem.OpenRead(settings.InputFileName.Typed, input) == 0) {
    if (input->Size(settings.InputFileSize) != 0) settings.InputFileSize = 0;
    (void)input->Close();
  }
}

}  // namespace qdx
