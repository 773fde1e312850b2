#include "sorter/quordex.h"

#include <array>
#include <string>

#include "engine/collating_engine.h"
#include "engine/control_file.h"
#include "engine/sequence_loading.h"
#include "sorter/command_line.h"
#include "sorter/elapsed_time.h"
#include "sorter/sort_phases.h"

namespace qdx {

namespace {

// The banner box in code page 437: 79 characters a line, the title centred with the odd
// space on its right.
constexpr size_t BannerInnerWidth = 77;
const std::array<std::string, 3> BannerLines = {
    "\xC9" + std::string(BannerInnerWidth, '\xCD') + "\xBB",
    "\xBA" + std::string(32, ' ') + "QUORDEX 3.00" + std::string(33, ' ') + "\xBA",
    "\xC8" + std::string(BannerInnerWidth, '\xCD') + "\xBC",
};

void ShowBanner(Console& console) {
  console.ClearScreen();
  for (const std::string& line : BannerLines) console.WriteBannerLine(line);
}

}  // namespace

void RunQuordex(Platform& platform) {
  CollatingEngine engine(platform);
  // The clock is read before anything is shown, so the time spent at the prompts counts.
  const int32_t start = SecondsSinceMidnight(platform.clock.Now());
  ShowBanner(platform.console);

  RunSettings settings;
  CheckCommandLine(platform, settings);
  ControlSettings control;
  ReadControlFile(platform, settings.ControlFileName, control);
  LoadCollatingSequence(platform, control, engine);
  SortState state;
  ProcessInput(platform, settings, control, engine, state);
  MergeAndWrite(platform, settings, state);

  ReportElapsedTime(platform.console, start, SecondsSinceMidnight(platform.clock.Now()));
}

}  // namespace qdx
