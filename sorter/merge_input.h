// The input as the merge reads it: the passes' own open file, checked against the
// status it had when the passes began, and read whole into this process's memory for
// the copies. A mapping of the file would be faster to make, but a file that shrinks
// under a mapping ends the program with SIGBUS, which cannot be caught safely.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include "platform/platform.h"
#include "sorter/run_settings.h"
#include "sorter/sort_state.h"

namespace qdx {

// Larger inputs are not held in memory: their records are read one by one (ReadAt),
// and a change is told by the check after the copies.
constexpr uint64_t LargestInputImage = uint64_t{1} << 30;

// The input's bytes in this process's memory. They are read on a thread of their own
// while the merge chooses its first records, so the copy costs the merge little time.
class InputImage {
 public:
  InputImage() = default;
  InputImage(const InputImage&) = delete;
  InputImage& operator=(const InputImage&) = delete;
  ~InputImage();

  // Sets aside memory for `size` bytes of `input` and starts reading them. Data() is
  // null when the input is empty, larger than LargestInputImage, or its memory was
  // refused; then there is nothing to wait for.
  void StartLoading(File& input, uint64_t size);
  // Waits until the bytes are read. Returns the read's error number; a file found
  // shorter than its size sets Shrank(), and the bytes it lacked read as 0.
  ErrorCode Wait();
  // The same in one step.
  ErrorCode Load(File& input, uint64_t size);
  const uint8_t* Data() const { return bytes_.get(); }
  uint64_t Size() const { return size_; }
  bool Shrank() const { return shrank_; }

 private:
  void Read(File& input);

  std::unique_ptr<uint8_t[]> bytes_;
  uint64_t size_ = 0;
  std::thread reader_;
  ErrorCode error_ = 0;
  bool shrank_ = false;
};

// Ends the program with "The input file NAME changed during the sort." and exit code 1
// when state.Input is no longer the size it was, or was written to, since the passes
// began; returns otherwise. A failed status query is a run-time error at `place`.
void RequireUnchangedInput(Platform& platform, const RunSettings& settings,
                           const SortState& state, std::string_view place);

// The same end, for a change found otherwise (a short read).
[[noreturn]] void EndForChangedInput(Console& console, const RunSettings& settings);

}  // namespace qdx
