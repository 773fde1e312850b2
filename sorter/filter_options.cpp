#include "sorter/filter_options.h"

#include <algorithm>
#include <string_view>

namespace qdx {

namespace {

// The sorter's own options; the key options come from KeyOptionNames. -C is -c's quiet
// form and has no long option of its own: --check=quiet.
constexpr CommandOption SorterOptions[] = {
    {"output", OptionValue::Required, 'o'},
    {"temporary-directory", OptionValue::Required, 'T'},
    {"buffer-size", OptionValue::Required, 'S'},
    {"parallel", OptionValue::Required, 0},
    {"stable", OptionValue::None, 's'},
    {"keys", OptionValue::None, 0},
    {"reverse", OptionValue::None, 'r'},
    {"unique", OptionValue::None, 'u'},
    {"check", OptionValue::Optional, 'c'},
    {"", OptionValue::None, 'C'},
    {"verbose", OptionValue::None, 'v'},
    {"help", OptionValue::None, 0},
    {"version", OptionValue::None, 0},
};

std::optional<OptionFault> TakeCheck(std::string_view value, FilterOptions& options) {
  if (value.empty() || value == "diagnose-first") {
    options.Check = CheckMode::Report;
  } else if (value == "quiet" || value == "silent") {
    options.Check = CheckMode::Quiet;
  } else {
    return OptionFault{"invalid argument '" + std::string(value) +
                       "' for '--check'; valid arguments are 'diagnose-first', 'quiet', 'silent'"};
  }
  return std::nullopt;
}

std::optional<OptionFault> Take(const CommandOption& option, std::string_view value, FilterOptions& options) {
  const std::string_view name = option.Name;
  if (option.Short == 'C') {
    options.Check = CheckMode::Quiet;
  } else if (name == "output") {
    options.Output = std::string(value);
  } else if (name == "temporary-directory") {
    options.TempDirectory = std::string(value);
  } else if (name == "stable") {
    // The order is always stable: equal keys keep their input order.
  } else if (name == "keys") {
    options.KeysOutput = true;
  } else if (name == "reverse") {
    options.Reverse = true;
  } else if (name == "unique") {
    options.Unique = true;
  } else if (name == "check") {
    return TakeCheck(value, options);
  } else {
    return TakeRunOption(option, value, options, options.Key);
  }
  return std::nullopt;
}

}  // namespace

bool IsPresentForm(const std::vector<std::string>& arguments) {
  auto plain = [](const std::string& argument) { return !argument.starts_with('-'); };
  if (std::all_of(arguments.begin(), arguments.end(), plain)) return true;
  // Four names and a fifth word written as an option of the present form's kind
  // ("-KEYS" for "/KEYS") get the present form's refusal of it: a filter command line
  // of one bundle of short options can name no collating sequence, so none is lost.
  return arguments.size() == 5 && std::all_of(arguments.begin(), arguments.begin() + 4, plain) &&
         !arguments[4].starts_with("--");
}

std::optional<OptionFault> ParseFilterOptions(const std::vector<std::string>& arguments, FilterOptions& options) {
  static const std::vector<CommandOption> all = WithKeyOptions(SorterOptions);
  auto take = [&options](const CommandOption& option, std::string_view value) { return Take(option, value, options); };
  return ReadCommandOptions(arguments, all, take, options.Inputs);
}

}  // namespace qdx
