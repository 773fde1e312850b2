#include "sorter/quordex.h"

#include <string>

#include "phases/banner.h"
#include "engine/collating_engine.h"
#include "phases/control_file.h"
#include "phases/sequence_loading.h"
#include "sorter/command_line.h"
#include "sorter/elapsed_time.h"
#include "sorter/filter_options.h"
#include "sorter/filter_run.h"
#include "sorter/run_cleanup.h"
#include "sorter/merge/merge.h"
#include "sorter/passes/pass_loading.h"

namespace qdx {

// The banner's lines are 79 characters wide.
void ShowQuordexBanner(Console& console) { ShowBanner(console, "QUORDEX 3.00", 77); }

void RunQuordex(Platform& platform) {
  if (!IsPresentForm(platform.arguments)) return RunFilter(platform);
  // The threads start while the control file and the sequence are read.
  platform.pool.StartAhead();
  CollatingEngine engine(platform);
  // The clock is read before anything is shown, so the time spent at the prompts counts.
  const int32_t start = SecondsSinceMidnight(platform.clock.Now());
  ShowQuordexBanner(platform.console);

  // From here on a signal ends the run at its next safe point, and whatever ends it
  // removes the files it made.
  platform.interrupts.Watch();
  RunSettings settings;
  RemoveCreatedFilesAtExit cleanup(*settings.Created, platform.fileSystem);
  CheckCommandLine(platform, settings);
  ControlSettings control;
  ReadControlFile(platform, settings.ControlFileName, control);
  LoadCollatingSequence(platform, control, engine);
  StopIfInterrupted(platform);
  SortState state;
  ProcessInput(platform, settings, control, engine, state);
  MergeAndWrite(platform, settings, state);

  ReportElapsedTime(platform.console, start, SecondsSinceMidnight(platform.clock.Now()));
}

}  // namespace qdx
