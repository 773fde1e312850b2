// The input read whole into this process's memory, once, before the passes: the passes
// find its lines there without copying them, and the merge copies its records from
// there. A mapping of the file would be as cheap, but a file that shrinks under a
// mapping ends the program with SIGBUS, which cannot be caught safely.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "phases/held_input.h"
#include "platform/bulk_memory.h"
#include "platform/platform.h"
#include "platform/task_pool.h"
#include "text/text_reader.h"

namespace qdx {


class InputImage {
 public:
  // Reads the `size` bytes of `input` by position. Returns true with Text() holding
  // them; false, holding nothing, when the input is empty or larger than `largest`,
  // its memory was refused, a read failed or the file ended early: then the input is
  // read from the file as it is, and its own reads meet the fault.
  // A large input is read in pieces on the threads of `pool` side by side, when the
  // run wants more than one; the result is the same with any number of them started.
  bool Load(TaskPool& pool, File& input, uint64_t size, uint64_t largest = LargestInputImage);
  std::string_view Text() const { return {bytes_.get(), size_}; }
  // The length of its data under `rule` (DataLength): in a DOS file up to the first
  // Ctrl-Z, else all of it. The rule is decided apart, by the input's first line end.
  size_t DataEnd(LineEndRule rule) const { return rule == LineEndRule::Dos ? firstCtrlZ_ : size_; }
  bool Loaded() const { return bytes_ != nullptr; }

 private:
  BulkMemory bytes_;
  size_t size_ = 0;
  size_t firstCtrlZ_ = 0;  // or size_ without one
};

}  // namespace qdx
