// The sorter's pass state: what the pass loop leaves for the merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "phases/file_names.h"
#include "phases/pass_loop.h"
#include "sorter/passes/input_image.h"

namespace qdx {

// The first 12 bytes of a key, packed high byte first and padded with 0: enough to
// order most pairs of keys without reading their bytes. Equal packings say only that
// the keys agree in their first min(lengths, 12) bytes.
struct PackedKey {
  uint64_t Prefix = 0;   // key bytes 0-7
  uint32_t Prefix2 = 0;  // key bytes 8-11
};

// One reference of the KeyArray: where its KeyEntry lies in the KeyMemory, with the
// packed start of its key, so that most comparisons of the sort never touch the
// KeyMemory. Sixteen bytes, so that four share a cache line and a move is two words.
struct SortReference {
  uint64_t Prefix = 0;   // key bytes 0-7, as in PackedKey
  uint32_t Entry = 0;    // offset of the KeyEntry in the KeyMemory
  uint32_t Prefix2 = 0;  // key bytes 8-11, as in PackedKey
};
static_assert(sizeof(SortReference) == 16);

// Every RunSampleSpacing-th entry of a run (the first included) with its byte offset in
// the run file: where any key range of the run begins and ends, to within that many
// entries, found without reading the file. The entries ascend in KeyOrder as the
// offsets do.
constexpr size_t RunSampleSpacing = 64;

struct RunSamples {
  std::vector<int64_t> Offsets;
  std::vector<uint32_t> Starts;  // where each sampled entry begins in Bytes
  std::vector<uint8_t> Bytes;    // the sampled entries back to back

  size_t Count() const { return Offsets.size(); }
  const uint8_t* Entry(size_t sample) const { return Bytes.data() + Starts[sample]; }
  // Records the entry of `size` bytes at `entry` that begins at `offset` in the file.
  void Add(int64_t offset, const uint8_t* entry, size_t size) {
    Offsets.push_back(offset);
    Starts.push_back(static_cast<uint32_t>(Bytes.size()));
    Bytes.insert(Bytes.end(), entry, entry + size);
  }
  // Once the run is written: the samples of every run are kept until the merge, so
  // they keep no room to grow.
  void Fit() {
    Offsets.shrink_to_fit();
    Starts.shrink_to_fit();
    Bytes.shrink_to_fit();
  }
};

struct RunFileInfo {
  UserFileName RunFileName;
  // The file created under the name, as it was when written whole; one found there in
  // its place at the merge is not merged. Unset for runs not made by this process's passes.
  std::optional<FileStatus> Identity;
  // Bytes written. A run file of one pass holds less than the key memory; one merged
  // from many may hold more than 2 GB.
  int64_t RunFileSize = 0;
  // Taken as the file is written; a run without them is merged by the single thread.
  RunSamples Samples;
};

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
