// What the sorter knows of a run file it wrote: its name, the file's identity, its size
// and the samples of its entries that the merge cuts the runs by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "phases/file_names.h"
#include "platform/platform.h"

namespace qdx {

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
  // Each entry is followed by its record's carried part (engine/key_entry.h).
  bool CarriesText = false;
};

}  // namespace qdx
