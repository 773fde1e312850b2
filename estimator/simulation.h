// The estimator's pass simulation: the sorter's pass loop run over the whole input,
// measuring records and keys instead of storing them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collating_engine.h"
#include "phases/control_file.h"
#include "phases/left_out_tally.h"
#include "phases/pass_loop.h"
#include "estimator/command_line.h"
#include "platform/platform.h"

namespace qdx {

// What the simulation measured; the report is made from it alone. Record lengths are
// of each record's whole line without its line end, as the sorter copies it (the key is
// still built from its record text); the key figures cover kept records only.
struct EstimatorStatistics {
  PassTotals Totals;              // as the pass loop counted them
  // The counts and sums over records are 64-bit: an input may hold more than 2^31 records.
  int64_t NullKeyRecords = 0;     // records lacking a key, kept empty or discarded
  int64_t RecordsKept = 0;
  int64_t MinRecordLength = INT64_MAX;  // every record read
  int64_t MaxRecordLength = 0;
  int64_t TotalRecordLength = 0;  // kept records only
  // The bytes of the line end the sorter writes after each record: 2 (CR LF) for a DOS
  // input, 1 (LF) for a Unix one.
  int32_t LineEndLength = 2;
  int16_t MinKeyLength = 256;
  int16_t MaxKeyLength = 0;
  int64_t TotalKeyLength = 0;
  int16_t KeysInPass = 0;         // keys kept in the most recent pass
  // PassBytes[p] for p = 1..Totals.PassNumber: the key memory the sorter fills in pass p,
  // the sum of key length + 5 over its kept records. Entry 0 is unused.
  std::vector<int32_t> PassBytes = std::vector<int32_t>(1, 0);
  // The sorter's run files carry each record's text (the input is not held in memory):
  // PassCarriedBytes[p] is then what pass p's run file holds besides its entries, the
  // sum of 12 + the line's length over its kept records (engine/key_entry.h).
  bool CarriesText = false;
  std::vector<int64_t> PassCarriedBytes = std::vector<int64_t>(1, 0);
  // The sorter's key memory budget per pass; negative when the heap is short of the
  // sorter's own reserve.
  int32_t SorterMemory = 0;
  // A kept record begins past LargestRecordLocation: the sorter would refuse the input
  // for /KEYS output.
  bool LocationLimitPassed = false;
  // The letters and digits of the key fields that no element of the sequence matches.
  LeftOutTally LeftOut;
};

// Reads the input file (when the run wants more than one thread, in chunks by position
// on the pool's threads, and again line by line if a chunk cannot be read or memory for
// the chunks is refused) and divides it into passes as the sorter would with
// the same heap, writing the sorter's pass lines and summary to the console. The budget is
// the heap's free memory now (after the sequence is loaded) less SorterMemoryReserve.
// Ends the program with exit code 1 when the input cannot be opened, and through the
// run-time error report when reading or closing it fails.
void RunPassSimulation(Platform& platform, const EstimatorSettings& settings,
                       const ControlSettings& control, const CollatingEngine& engine,
                       EstimatorStatistics& statistics);

// The same over `stream`, read once (a pipe on standard input), line by line: the
// prediction is the one for a file of the bytes it gave, so it is read to its end
// (what follows a Ctrl-Z too) and settings.InputFileSize is set to their count. A
// failed read or close ends the program through the run-time error report.
void RunStreamSimulation(Platform& platform, EstimatorSettings& settings, const ControlSettings& control,
                         const CollatingEngine& engine, std::unique_ptr<File> stream,
                         EstimatorStatistics& statistics);

}  // namespace qdx
