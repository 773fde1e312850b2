// The sorter's pass state: what the pass loop leaves for the merge.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "phases/pass_loop.h"
#include "sorter/input_image.h"
#include "sorter/passes/key_sort.h"
#include "sorter/runs/run_file_info.h"

namespace qdx {

struct SortState {
  // What the pass loop counted. While the passes run, Totals.PassNumber is the pass
  // being ended; after them, the number of passes run.
  PassTotals Totals;
  int32_t KeyMemorySize = 0;
  // How the input's lines end, as its reader decided; the output's lines end alike.
  LineEndRule InputLineEnds = LineEndRule::Dos;
  // The input, opened by the passes and kept open for the merge, which copies the
  // records out of this same file; with its status when the passes began, against
  // which the merge tells a change.
  std::unique_ptr<File> Input;
  FileStatus InputStatus;
  // The input's bytes as read before the passes, for text output; nothing for /KEYS
  // output, for an input too large to hold, or when it could not be read whole.
  InputImage Image;

  // KeyMemorySize bytes from the heap: the current pass's KeyEntries back to back, in
  // input order. Released by the merge.
  uint8_t* KeyMemory = nullptr;
  uint32_t KeyMemoryUsed = 0;           // the place of the next entry
  std::vector<SortReference> KeyArray;  // the current pass's references, one per entry

  std::vector<RunFileInfo> Runs;  // the run files of passes 1..RunCount()

  uint16_t KeysInPass() const { return static_cast<uint16_t>(KeyArray.size()); }
  int32_t RunCount() const { return static_cast<int32_t>(Runs.size()); }
};

}  // namespace qdx
