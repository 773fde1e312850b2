// What the command line and the file checks settle for the rest of the sorter's run.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/key_entry.h"
#include "phases/file_names.h"
#include "phases/memory_budget.h"
#include "phases/scan_chunk_bytes.h"
#include "platform/platform.h"
#include "sorter/input_image.h"
#include "sorter/run_cleanup.h"

namespace qdx {

class LeftOutTally;

struct RunSettings {
  UserFileName ControlFileName;
  UserFileName InputFileName;
  // Where the run files go: once the command line is checked, the run's own private
  // directory inside the temporary directory as typed (run_cleanup.h holds it). Both
  // forms end with "/": run file names are this directory followed by their base name,
  // opened under the typed form and shown in the other.
  UserFileName TempDirectory;
  UserFileName OutputFileName;
  bool KeysOutput = false;
  // The order written: descending keys (equal keys still in input order) when Reverse,
  // and only the first record of each run of equal keys when Unique.
  bool Reverse = false;
  bool Unique = false;
  KeyDirection Direction() const { return Reverse ? KeyDirection::Descending : KeyDirection::Ascending; }
  // The largest input read into memory for the passes and the merge, from the run's
  // memory budget (phases/memory_budget.h); a larger one is read from its file
  // (input_image.h). Tests lower it to take that road.
  uint64_t LargestHeldInput = qdx::LargestHeldInput(DefaultMemoryBudget);
  // The bytes of each chunk in which the passes find and key an input held in memory on
  // more than one thread (phases/chunk_scan.h). Tests lower it to cut lines at chunk edges.
  size_t ScanChunkBytes = DefaultScanChunkBytes;
  // The last merge is shared among threads from this many entries on, in parts of at
  // least PartEntriesPerSource entries for each of its sources (merge/merge_parts.h):
  // below about a full pass, handing the parts to the pool and cutting the runs costs
  // about what it gains. Tests lower both to share small merges.
  size_t SmallestSharedMerge = 16384;
  size_t PartEntriesPerSource = 32;
  // Created empty by the command line check, written and closed by the merge.
  std::unique_ptr<File> OutputFile;
  // The name OutputFile is written under and the name it is to replace once complete
  // (output_file.h); both empty when it is written in place, as a device or a FIFO is.
  std::string OutputTemporaryName;
  std::string OutputTargetName;
  // Standard output when it is a regular file (a shell's "> file"): written in place,
  // yet by the merge shared among threads as an output under a temporary name is, for
  // that merge never writes a byte twice. A pipe, a terminal, a device or a FIFO is not.
  bool OutputRegularInPlace = false;
  // The files this run made and has not yet removed or put in place, and its private
  // directory.
  std::unique_ptr<CreatedFiles> Created = std::make_unique<CreatedFiles>();
  // Where the filter form gathers the letters and digits of the keys that no element
  // matches (phases/left_out_tally.h); null in the present form, which does not look.
  LeftOutTally* LeftOut = nullptr;
};

}  // namespace qdx
