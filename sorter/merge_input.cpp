#include "sorter/merge_input.h"

#include <algorithm>
#include <new>

namespace qdx {

namespace {

constexpr size_t LoadChunk = 16 * 1024 * 1024;

}  // namespace

ErrorCode InputImage::Load(File& input, uint64_t size) {
  bytes_.reset();
  size_ = 0;
  shrank_ = false;
  if (size == 0 || size > LargestInputImage) return 0;
  bytes_.reset(new (std::nothrow) uint8_t[size]);
  if (!bytes_) return 0;
  for (uint64_t done = 0; done < size;) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(LoadChunk, size - done));
    size_t moved = 0;
    ErrorCode code = input.ReadAt(done, bytes_.get() + done, wanted, moved);
    if (code != 0) return code;
    if (moved < wanted) {
      bytes_.reset();
      shrank_ = true;
      return 0;
    }
    done += moved;
  }
  size_ = size;
  return 0;
}

void EndForChangedInput(Console& console, const RunSettings& settings) {
  if (!console.AtLineStart()) console.EndLine();
  console.WriteLine("The input file " + settings.InputFileName.Shown + " changed during the sort.");
  EndProgram(1);
}

void RequireUnchangedInput(Platform& platform, const RunSettings& settings,
                           const SortState& state, std::string_view place) {
  FileStatus now;
  ErrorCode code = state.Input->Status(now);
  if (code != 0) RuntimeError(platform.console, code, place);
  if (!now.UnchangedSince(state.InputStatus)) EndForChangedInput(platform.console, settings);
}

}  // namespace qdx
