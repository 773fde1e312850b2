// The input held whole before the passes: the passes find its lines there without
// copying them, and the merge copies its records from there. A regular file is seen in
// place through a guarded mapping (platform/file_view.h), which a file cut short under
// it cannot end with a signal; else it is read once into this process's memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "phases/memory_budget.h"
#include "platform/bulk_memory.h"
#include "platform/platform.h"
#include "platform/task_pool.h"
#include "text/text_reader.h"

namespace qdx {

class InputImage {
 public:
  // Reads the `size` bytes of `input` by position. Returns true with Text() holding
  // them; false, holding nothing, when the input is empty or larger than `largest` (the
  // run's LargestHeldInput: a larger input is read from its file, and a change to it is
  // told by the checks),
  // its memory was refused, a read failed or the file ended early: then the input is
  // read from the file as it is, and its own reads meet the fault.
  // A large input is read in pieces on the threads of `pool` side by side, when the
  // run wants more than one; the result is the same with any number of them started.
  bool Load(TaskPool& pool, File& input, uint64_t size,
            uint64_t largest = LargestHeldInput(DefaultMemoryBudget));
  std::string_view Text() const { return {view_.Viewing() ? view_.Data() : bytes_.get(), size_}; }
  // The length of its data under `rule` (DataLength): in a DOS file up to the first
  // Ctrl-Z, else all of it. The rule is decided apart, by the input's first line end. A
  // viewed input is not looked through for its Ctrl-Z as it is held: the passes find
  // it as they scan (NoteDataEnd), or it is looked for here when first asked.
  size_t DataEnd(LineEndRule rule) const {
    if (rule != LineEndRule::Dos) return size_;
    if (!ctrlZKnown_) {
      firstCtrlZ_ = DataLength(Text().data(), size_, LineEndRule::Dos);
      ctrlZKnown_ = true;
    }
    return firstCtrlZ_;
  }
  // Whether DataEnd(LineEndRule::Dos) is known without a look through the input.
  bool DataEndKnown() const { return ctrlZKnown_; }
  // The passes found a DOS file's data to end at `end` (its first Ctrl-Z, or its size).
  void NoteDataEnd(size_t end) {
    firstCtrlZ_ = std::min(end, size_);
    ctrlZKnown_ = true;
  }
  bool Loaded() const { return bytes_ != nullptr || view_.Viewing(); }
  // The passes note the length of every line they meet (every character before its line
  // end). A record is copied from the text no further than the longest of them and a
  // line end: a file rewritten under its view cannot make the copies run on.
  void NoteLine(uint64_t length) {
    longestLine_ = std::max(longestLine_, length);
    noted_ = true;
  }
  // The bytes at most that a record's copy looks through for its line end: all of them
  // until the passes have noted their lines.
  uint64_t CopyReach() const { return noted_ ? longestLine_ + 2 : UINT64_MAX; }
  // True when the file was cut short under its view since it was loaded: the text then
  // holds zeros where the lost bytes were, and the run must not stand.
  bool Cut() const { return view_.Cut(); }

 private:
  BulkMemory bytes_;
  FileView view_;
  size_t size_ = 0;
  mutable size_t firstCtrlZ_ = 0;  // or size_ without one
  mutable bool ctrlZKnown_ = false;
  uint64_t longestLine_ = 0;
  bool noted_ = false;
};

}  // namespace qdx
