/*
 * Tells the two command line forms apart and parses the filter form. Options go through
 * TakeRunOption into the caller's PrecalcOptions, while operands are gathered separately and
 * checked only once the options have been read without a fault.
 */
#include "estimator/filter_options.h"

#include <algorithm>
#include <string_view>

namespace qdx {

namespace {

// precalc's own options, each as the sorter has it; the key options come from
// KeyOptionNames.
constexpr CommandOption PrecalcOwnOptions[] = {
    {"buffer-size", OptionValue::Required, 'S'},
    {"parallel", OptionValue::Required, 0},
    {"verbose", OptionValue::None, 'v'},
    {"help", OptionValue::None, 0},
    {"version", OptionValue::None, 0},
};

}  // namespace

bool IsPresentPrecalcForm(const std::vector<std::string>& arguments) {
  // An empty list passes, as none_of over nothing is true, while a lone "-" does not.
  return std::none_of(arguments.begin(), arguments.end(),
                      [](const std::string& argument) { return argument.starts_with('-'); });
}

std::optional<OptionFault> ParsePrecalcOptions(const std::vector<std::string>& arguments, PrecalcOptions& options) {
  static const std::vector<CommandOption> all = WithKeyOptions(PrecalcOwnOptions);
  std::vector<std::string> operands;
  auto take = [&options](const CommandOption& option, std::string_view value) {
    return TakeRunOption(option, value, options, options.Key);
  };
  if (std::optional<OptionFault> fault = ReadCommandOptions(arguments, all, take, operands)) return fault;
  // For operands a b c the fault names b.
  if (operands.size() > 1) return OptionFault{"extra operand '" + operands[1] + "'"};
  if (!operands.empty()) options.Input = operands[0];
  return std::nullopt;
}

}  // namespace qdx
