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
  settings.InputFileSize = InputFileSizeOf(platform.fileSystem, settings.InputFileName.Typed);
}

uint64_t InputFileSizeOf(FileSystem& fileSystem, const std::string& name) {
  std::unique_ptr<File> input;
  uint64_t size = 0;
  if (fileSystem.OpenRead(name, input) != 0) return 0;
  if (input->Size(size) != 0) size = 0;
  (void)input->Close();
  return size;
}

}  // namespace qdx
