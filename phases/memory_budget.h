// The memory budget of a run: one figure that bounds what the sorter holds, its input
// included. It is set by the environment variable QUORDEX_MEMORY, written as the size
// of sort -S: a number and an optional suffix, b for bytes, K (the default), M, G or T
// for powers of 1024, % for a share of the machine's physical memory. The sorter holds
// its input in memory only when the input and all else the run holds fit the budget;
// the estimator predicts the sorter's road from the same figure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace qdx {

constexpr std::string_view MemoryVariable = "QUORDEX_MEMORY";
constexpr uint64_t DefaultMemoryBudget = uint64_t{1} << 30;
// What a run holds besides an input held in memory, measured on one thread: the heap of
// the key memory (HeapSize), the reading, spilling and merging buffers, the output's
// writer and the threads' stacks. It is also the smallest budget: a smaller one is
// raised to it, and holds no input.
constexpr uint64_t HeldRunMemory = uint64_t{64} << 20;

// The bytes `text` stands for, with `physicalMemory` for a value in %; a value past the
// range of 64 bits is the largest one. Nothing when it is not a size: empty, no digits,
// a sign, a fraction, blanks, or another suffix.
std::optional<uint64_t> ParseMemorySize(std::string_view text, uint64_t physicalMemory);

// The run's budget: QUORDEX_MEMORY's value, raised to HeldRunMemory, or
// DefaultMemoryBudget when it is unset or empty. A value that is not a size ends the
// program with exit code 1 after one line naming the variable and an example; it is
// read before any file is looked at.
uint64_t MemoryBudget(Platform& platform);

// The budget that a command line's `text` gives (-S SIZE, --buffer-size=SIZE, which win
// over QUORDEX_MEMORY), raised to HeldRunMemory as the variable's is. Nothing when it is
// not a size.
std::optional<uint64_t> MemoryBudgetOption(std::string_view text, Platform& platform);

// The budget of a run whose command line may give one: MemoryBudgetOption's for an
// `option` that is not empty (nothing when it is not a size), else MemoryBudget's.
std::optional<uint64_t> ChosenMemoryBudget(std::string_view option, Platform& platform);

// The largest input held in memory under `budget`: what it leaves once HeldRunMemory is
// set aside.
constexpr uint64_t LargestHeldInput(uint64_t budget) {
  return budget > HeldRunMemory ? budget - HeldRunMemory : 0;
}

}  // namespace qdx
