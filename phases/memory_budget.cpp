/*
 * Works out how many bytes of memory a run may use, from an option or, when that is empty, from
 * the environment variable. Both go through ParseMemorySize and are raised to at least
 * HeldRunMemory. Sizes too large for 64 bits stick at the largest value instead of wrapping round
 * to a small one.
 */
#include "phases/memory_budget.h"

#include <algorithm>
#include <limits>
#include <string>

namespace qdx {

namespace {

constexpr uint64_t Largest = std::numeric_limits<uint64_t>::max();

uint64_t SaturatingMultiply(uint64_t value, uint64_t factor) {
  // Dividing first tells whether the product would overflow; the zero test keeps that division
  // valid.
  return value != 0 && factor > Largest / value ? Largest : value * factor;
}

// The factor of a suffix; 0 for one that is not a suffix of a size.
uint64_t SuffixFactor(char suffix) {
  switch (suffix) {
    case 'b': return 1;
    case 'K': case 'k': return uint64_t{1} << 10;
    case 'M': case 'm': return uint64_t{1} << 20;
    case 'G': case 'g': return uint64_t{1} << 30;
    case 'T': case 't': return uint64_t{1} << 40;
    default: return 0;
  }
}

}  // namespace

std::optional<uint64_t> ParseMemorySize(std::string_view text, uint64_t physicalMemory) {
  size_t digits = 0;
  uint64_t number = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    number = SaturatingMultiply(number, 10);
    const auto digit = static_cast<uint64_t>(text[digits] - '0');
    number = number > Largest - digit ? Largest : number + digit;
    ++digits;
  }
  // At least one digit and at most one suffix character, so "512MB" is refused.
  if (digits == 0 || text.size() > digits + 1) return std::nullopt;
  // A bare number counts units of 1024 bytes: "512" gives 524288.
  if (text.size() == digits) return SaturatingMultiply(number, SuffixFactor('K'));
  const char suffix = text[digits];
  if (suffix == '%') {
    // A share of the physical memory, in whole hundredths and the rest, without overflow.
    const uint64_t whole = SaturatingMultiply(physicalMemory / 100, number);
    // For 25% of 1050 bytes, whole is 10 * 25 = 250 and rest is 50 * 25 / 100 = 12, together 262.
    const uint64_t rest = SaturatingMultiply(physicalMemory % 100, number) / 100;
    return whole > Largest - rest ? Largest : whole + rest;
  }
  const uint64_t factor = SuffixFactor(suffix);
  if (factor == 0) return std::nullopt;
  return SaturatingMultiply(number, factor);
}

uint64_t MemoryBudget(Platform& platform) {
  std::optional<std::string> value = platform.machine.Variable(std::string(MemoryVariable));
  // An empty variable counts as unset.
  if (!value || value->empty()) return DefaultMemoryBudget;
  std::optional<uint64_t> budget = ParseMemorySize(*value, platform.machine.PhysicalMemory());
  if (!budget) {
    platform.console.WriteLine(std::string(MemoryVariable) + " is not a size: \"" + *value +
                               "\". Write it as for sort -S, as 512M, 2G or 25%.");
    EndProgram(1);
  }
  return std::max(*budget, HeldRunMemory);
}

std::optional<uint64_t> MemoryBudgetOption(std::string_view text, Platform& platform) {
  std::optional<uint64_t> size = ParseMemorySize(text, platform.machine.PhysicalMemory());
  if (!size) return std::nullopt;
  return std::max(*size, HeldRunMemory);
}

// A malformed option gives nothing and leaves the message to the caller, while a malformed
// variable ends the program inside MemoryBudget.
std::optional<uint64_t> ChosenMemoryBudget(std::string_view option, Platform& platform) {
  if (option.empty()) return MemoryBudget(platform);
  return MemoryBudgetOption(option, platform);
}

}  // namespace qdx
