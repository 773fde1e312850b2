/*
 * Loads the input on a second thread and ends the program if the input changed during the sort.
 * StartLoading sets the fields before the thread starts; Read then fills the bytes and the outcome
 * without a lock. The outcome is therefore settled only once Wait has joined the thread.
 */
#include "sorter/merge_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qdx {

namespace {

constexpr size_t LoadChunk = 16 * 1024 * 1024;

}  // namespace

InputImage::~InputImage() {
  // Joined first, as the thread still writes into bytes_.
  if (reader_.joinable()) reader_.join();
}

void InputImage::StartLoading(File& input, uint64_t size) {
  bytes_.reset();
  size_ = 0;
  shrank_ = false;
  error_ = 0;
  if (size == 0 || size > LargestInputImage) return;
  bytes_.reset(new (std::nothrow) uint8_t[size]);
  if (!bytes_) return;
  size_ = size;
  // `input` is held by reference and must outlive the read.
  reader_ = std::thread([this, &input] { Read(input); });
}

void InputImage::Read(File& input) {
  for (uint64_t done = 0; done < size_;) {
    // A 40 MiB input is read as 16, 16 and 8 MiB.
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(LoadChunk, size_ - done));
    size_t moved = 0;
    error_ = input.ReadAt(done, bytes_.get() + done, wanted, moved);
    if (error_ != 0 || moved < wanted) {
      shrank_ = error_ == 0;
      // The array was allocated uninitialised, so the unread tail is cleared after errors too.
      std::memset(bytes_.get() + done + moved, 0, static_cast<size_t>(size_ - done - moved));
      return;
    }
    done += moved;
  }
}

ErrorCode InputImage::Wait() {
  if (reader_.joinable()) reader_.join();
  return error_;
}

ErrorCode InputImage::Load(File& input, uint64_t size) {
  StartLoading(input, size);
  return Wait();
}

void EndForChangedInput(Console& console, const RunSettings& settings) {
  // Ends a partly written line so the message starts its own.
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
