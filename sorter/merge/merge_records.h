// The records of the merge's output: each written from the text its entry carries
// (engine/key_entry.h) or copied out of the input file by its location, whole, from there up to its line end, a DOS file's Ctrl-Z or the end of the
// file, however long its line, then ended as the input's lines are: CR LF for a DOS
// file, LF for a Unix one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/key_entry.h"
#include "platform/platform.h"
#include "sorter/input_image.h"
#include "sorter/chunked_writer.h"
#include "sorter/passes/sort_state.h"
#include "text/text_reader.h"

namespace qdx {

class RecordCopier {
 public:
  // `image` is the input as it was read whole before the passes, or holds nothing:
  // then records are read from `input` one by one, unless `carried`, the pass state, says
  // that the entries carry their records' text.
  RecordCopier(File& input, const InputImage& image, LineEndRule rule, const SortState* carried = nullptr)
      : input_(input), rule_(rule), lineEnd_(WrittenLineEnd(rule)),
        carried_(carried != nullptr && carried->CarriesText ? carried : nullptr),
        held_(reinterpret_cast<const uint8_t*>(image.Text().data())),
        // No record lies past the data's end (found as the input was read), so the
        // records are measured within it.
        heldSize_(image.DataEnd(rule)), heldReach_(image.CopyReach()) {
    if (!image.Loaded()) held_ = nullptr;
  }

  // The records come in key order from all over the input: each head's record is asked
  // for ahead of its turn, so that it is in the cache when it is chosen.
  void Prefetch(const uint8_t* entry) const {
    PrefetchLocation(static_cast<uint32_t>(EntryLocation(entry)));
  }
  void PrefetchLocation(uint64_t location) const {
    if (held_ != nullptr && location < heldSize_) __builtin_prefetch(held_ + location);
  }
  // Copies from the input in memory touch nothing but the copier and the output.
  bool Held() const { return held_ != nullptr; }
  // The bytes of the line end that ends each record copied.
  size_t LineEndSize() const { return lineEnd_.size(); }
  // The bytes of the input held in memory that records may be copied from.
  uint64_t HeldSize() const { return held_ != nullptr ? heldSize_ : 0; }

  // The record of `entry` and its line end; the first failure of a read or of `output`,
  // else 0.
  ErrorCode CopyEntry(const uint8_t* entry, ChunkedWriter& output) {
    return carried_ == nullptr ? Copy(EntryLocation(entry), output) : CopyLine(entry, output);
  }

  // The record at `location` and its line end; the first failure of a read or of
  // `output`, else 0.
  ErrorCode Copy(int32_t location, ChunkedWriter& output) {
    ErrorCode code = held_ != nullptr ? CopyHeld(location, output)
                                        : CopyRead(static_cast<uint64_t>(location), output);
    if (code != 0) return code;
    return output.Append(lineEnd_.data(), lineEnd_.size());
  }

  // The record of `entry` and its line end, from its carried text or out of the input
  // held in memory (Held()); as CopyHeldLine, for any number of threads at once.
  template <typename Output>
  ErrorCode CopyLine(const uint8_t* entry, Output& output) const {
    if (carried_ == nullptr) return CopyHeldLine(EntryLocation(entry), output);
    const uint8_t* part = carried_->CarriedPartOf(entry);
    ErrorCode code = output.Append(CarriedText(part), CarriedTextLength(part));
    if (code != 0) return code;
    return output.Append(lineEnd_.data(), lineEnd_.size());
  }
  // The records carry their text (CopyLine reads nothing else).
  bool Carried() const { return carried_ != nullptr; }

  // Copy for an input held in memory (Held()): it reads nothing but the image, so any
  // number of threads may copy through one copier at once. `output` is anything with
  // Append(const void*, size_t) returning an ErrorCode.
  template <typename Output>
  ErrorCode CopyHeldLine(int32_t location, Output& output) const {
    ErrorCode code = CopyHeld(location, output);
    if (code != 0) return code;
    return output.Append(lineEnd_.data(), lineEnd_.size());
  }

 private:
  template <typename Output>
  ErrorCode CopyHeld(int32_t signedLocation, Output& output) const {
    const uint64_t location = static_cast<uint64_t>(signedLocation);
    if (location >= heldSize_) return 0;
    size_t available = static_cast<size_t>(std::min(heldSize_ - location, heldReach_));
    const char* text = reinterpret_cast<const char*>(held_ + location);
    bool ended = false;
    return output.Append(text, RecordTextLength(text, available, rule_, ended));
  }

  ErrorCode CopyRead(uint64_t location, ChunkedWriter& output) {
    size_t chunk = FirstReadSize;
    if (buffer_.size() < LargestReadSize) buffer_.resize(LargestReadSize);
    while (true) {
      size_t moved = 0;
      ErrorCode code = input_.ReadAt(location, buffer_.data(), chunk, moved);
      if (code != 0 || moved == 0) return code;
      const size_t data = DataLength(buffer_.data(), moved, rule_);
      bool ended = false;
      size_t length = RecordTextLength(buffer_.data(), data, rule_, ended);
      ended = ended || data < moved;
      code = output.Append(buffer_.data(), length);
      if (code != 0 || ended || moved < chunk) return code;
      location += moved;
      chunk = LargestReadSize;
    }
  }

  static constexpr size_t FirstReadSize = 1024;
  static constexpr size_t LargestReadSize = 64 * 1024;

  File& input_;
  LineEndRule rule_;
  std::string_view lineEnd_;
  const SortState* carried_;
  const uint8_t* held_ = nullptr;
  uint64_t heldSize_ = 0;
  uint64_t heldReach_ = UINT64_MAX;  // InputImage::CopyReach
  std::vector<char> buffer_;
};

}  // namespace qdx
