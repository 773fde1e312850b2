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

// The current pass's carried parts (engine/key_entry.h), when the run files carry the
// records' text: part i is that of the pass's i-th kept record, whose KeyEntry holds
// the number FirstNumber + i.
struct CarriedTexts {
  std::vector<uint8_t> Bytes;
  std::vector<size_t> Starts;  // where each part begins in Bytes
  uint32_t FirstNumber = 0;

  const uint8_t* Part(uint32_t number) const { return Bytes.data() + Starts[number - FirstNumber]; }
  void Clear() {
    Bytes.clear();
    Starts.clear();
  }
};

// The current pass's spans (key_sort.h), while its entries are left where the scan made
// them: each span's start, where it would begin were the pass's entries back to back in
// input order, and what keeps its bytes unchanged.
struct PassSpans {
  std::vector<const uint8_t*> Starts;
  std::vector<uint32_t> Offsets;
  std::vector<std::shared_ptr<const void>> Holders;

  bool Empty() const { return Starts.empty(); }
  void Clear() {
    Starts.clear();
    Offsets.clear();
    Holders.clear();
  }
};

struct SortState {
  // What the pass loop counted. While the passes run, Totals.PassNumber is the pass
  // being ended; after them, the number of passes run.
  PassTotals Totals;
  int32_t KeyMemorySize = 0;
  // The order that the passes sort in and the merge writes: descending for a reverse
  // sort (RunSettings::Reverse), set as the passes begin.
  KeyDirection Direction = KeyDirection::Ascending;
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
  // The current pass's entries when they were left in spans, not stored in the
  // KeyMemory; KeyMemoryUsed is then the bytes they would take there.
  PassSpans Spans;

  // Where the current pass's references find their entries.
  EntryPlaces Places() const {
    return Spans.Empty() ? EntryPlaces(KeyMemory) : EntryPlaces::InSpans(Spans.Starts.data());
  }

  // Text output of an input not held in memory: each kept record's text is kept beside
  // its KeyEntry, whose location holds the record's number among the kept records
  // (engine/key_entry.h), the run files carry it, and the merge writes it without
  // reading the input.
  bool CarriesText = false;
  CarriedTexts Texts;            // the current pass's
  uint32_t RecordsNumbered = 0;  // kept records numbered so far

  // The carried part of `entry`: a run file's entry is followed by it, and one of the
  // last pass, in the KeyMemory, has it in Texts.
  const uint8_t* CarriedPartOf(const uint8_t* entry) const {
    if (entry >= KeyMemory && entry < KeyMemory + KeyMemoryUsed) return Texts.Part(DecodeFixed32LE(entry));
    return entry + EntrySize(entry);
  }
  // The current pass's entries and texts are given up for the next pass.
  void ClearPass() {
    KeyArray.clear();
    KeyMemoryUsed = 0;
    Spans.Clear();
    Texts.Clear();
  }

  std::vector<RunFileInfo> Runs;  // the run files of passes 1..RunCount()

  uint16_t KeysInPass() const { return static_cast<uint16_t>(KeyArray.size()); }
  int32_t RunCount() const { return static_cast<int32_t>(Runs.size()); }
};

}  // namespace qdx
