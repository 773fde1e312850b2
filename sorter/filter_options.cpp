#include "sorter/filter_options.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/task_pool.h"
#include "text/words.h"

namespace qdx {

namespace {

// The sorter's own long options; the key options come from KeyOptionNames. A value
// that is optional ("check") is given only after "=".
enum class ValueKind { None, Required, Optional };

struct LongOption {
  std::string_view Name;
  ValueKind Value = ValueKind::None;
  char Short = 0;  // the short letter of the same meaning, as sort has it
};

constexpr LongOption SorterOptions[] = {
    {"output", ValueKind::Required, 'o'},
    {"temporary-directory", ValueKind::Required, 'T'},
    {"buffer-size", ValueKind::Required, 'S'},
    {"parallel", ValueKind::Required, 0},
    {"stable", ValueKind::None, 's'},
    {"keys", ValueKind::None, 0},
    {"reverse", ValueKind::None, 'r'},
    {"unique", ValueKind::None, 'u'},
    {"check", ValueKind::Optional, 'c'},
    {"verbose", ValueKind::None, 'v'},
    {"help", ValueKind::None, 0},
    {"version", ValueKind::None, 0},
};

// -C is -c's quiet form and has no long option of its own: --check=quiet.
constexpr char QuietCheckLetter = 'C';

std::vector<LongOption> AllLongOptions() {
  std::vector<LongOption> all(std::begin(SorterOptions), std::end(SorterOptions));
  for (const LongOptionName& key : KeyOptionNames) {
    all.push_back({key.Name, key.TakesValue ? ValueKind::Required : ValueKind::None, 0});
  }
  return all;
}

OptionFault Fault(std::string message) { return {std::move(message), true}; }
OptionFault ValueFault(std::string message) { return {std::move(message), false}; }

class OptionReader {
 public:
  OptionReader(const std::vector<std::string>& arguments, FilterOptions& options)
      : arguments_(arguments), options_(options), longOptions_(AllLongOptions()) {}

  std::optional<OptionFault> Read();

 private:
  std::optional<OptionFault> ReadLong(std::string_view text);
  std::optional<OptionFault> ReadShortBundle(std::string_view text);
  // The one option that `name` names, exactly or as the prefix of one alone.
  std::optional<OptionFault> Find(std::string_view name, const LongOption*& found) const;
  std::optional<OptionFault> Take(const LongOption& option, std::string_view value);
  std::optional<OptionFault> TakeCheck(std::string_view value);
  // The argument after the present one, taken as its value.
  bool NextValue(std::string& value);

  const std::vector<std::string>& arguments_;
  FilterOptions& options_;
  std::vector<LongOption> longOptions_;
  size_t at_ = 0;
};

std::optional<OptionFault> OptionReader::Read() {
  bool optionsEnded = false;
  for (at_ = 0; at_ < arguments_.size(); ++at_) {
    const std::string& argument = arguments_[at_];
    std::optional<OptionFault> fault;
    if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
      options_.Inputs.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument.starts_with("--")) {
      fault = ReadLong(std::string_view(argument).substr(2));
    } else {
      fault = ReadShortBundle(std::string_view(argument).substr(1));
    }
    if (fault) return fault;
  }
  return std::nullopt;
}

std::optional<OptionFault> OptionReader::Find(std::string_view name, const LongOption*& found) const {
  std::vector<const LongOption*> candidates;
  for (const LongOption& option : longOptions_) {
    if (option.Name == name) {
      found = &option;
      return std::nullopt;
    }
    if (option.Name.starts_with(name)) candidates.push_back(&option);
  }
  if (candidates.size() == 1) {
    found = candidates[0];
    return std::nullopt;
  }
  if (candidates.empty()) return Fault("unrecognized option '--" + std::string(name) + "'");
  std::string message = "option '--" + std::string(name) + "' is ambiguous; possibilities:";
  for (const LongOption* option : candidates) message += " '--" + std::string(option->Name) + "'";
  return Fault(message);
}

bool OptionReader::NextValue(std::string& value) {
  if (at_ + 1 >= arguments_.size()) return false;
  value = arguments_[++at_];
  return true;
}

std::optional<OptionFault> OptionReader::ReadLong(std::string_view text) {
  const size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  const LongOption* option = nullptr;
  if (std::optional<OptionFault> fault = Find(name, option)) return fault;
  const std::string shown = "--" + std::string(option->Name);
  if (equals != std::string_view::npos) {
    if (option->Value == ValueKind::None) return Fault("option '" + shown + "' doesn't allow an argument");
    return Take(*option, text.substr(equals + 1));
  }
  if (option->Value != ValueKind::Required) return Take(*option, {});
  std::string value;
  if (!NextValue(value)) return Fault("option '" + shown + "' requires an argument");
  return Take(*option, value);
}

std::optional<OptionFault> OptionReader::ReadShortBundle(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char letter = text[i];
    if (letter == QuietCheckLetter) {
      options_.Check = CheckMode::Quiet;
      continue;
    }
    const LongOption* option = nullptr;
    for (const LongOption& candidate : longOptions_) {
      if (candidate.Short != 0 && candidate.Short == letter) option = &candidate;
    }
    if (option == nullptr) return Fault("invalid option -- '" + std::string(1, letter) + "'");
    if (option->Value != ValueKind::Required) {
      if (std::optional<OptionFault> fault = Take(*option, {})) return fault;
      continue;
    }
    // The rest of the bundle is the value, or else the next argument.
    std::string value(text.substr(i + 1));
    if (value.empty() && !NextValue(value)) {
      return Fault("option requires an argument -- '" + std::string(1, letter) + "'");
    }
    return Take(*option, value);
  }
  return std::nullopt;
}

std::optional<OptionFault> OptionReader::TakeCheck(std::string_view value) {
  if (value.empty() || value == "diagnose-first") {
    options_.Check = CheckMode::Report;
  } else if (value == "quiet" || value == "silent") {
    options_.Check = CheckMode::Quiet;
  } else {
    return Fault("invalid argument '" + std::string(value) +
                 "' for '--check'; valid arguments are 'diagnose-first', 'quiet', 'silent'");
  }
  return std::nullopt;
}

std::optional<OptionFault> OptionReader::Take(const LongOption& option, std::string_view value) {
  const std::string_view name = option.Name;
  if (name == "output") {
    options_.Output = std::string(value);
  } else if (name == "temporary-directory") {
    options_.TempDirectory = std::string(value);
  } else if (name == "buffer-size") {
    // Read against the machine's memory when the run starts: "25%" needs it.
    if (value.empty()) return ValueFault("invalid -S argument ''");
    options_.BufferSize = std::string(value);
  } else if (name == "parallel") {
    unsigned threads = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), threads);
    if (value.empty() || error == std::errc::invalid_argument || end != value.data() + value.size()) {
      return ValueFault("invalid --parallel argument '" + std::string(value) + "'");
    }
    if (error == std::errc::result_out_of_range) threads = MaxWorkerThreads;
    if (threads == 0) return ValueFault("number in parallel must be nonzero");
    options_.Threads = std::min(threads, MaxWorkerThreads);
  } else if (name == "stable") {
    // The order is always stable: equal keys keep their input order.
  } else if (name == "keys") {
    options_.KeysOutput = true;
  } else if (name == "reverse") {
    options_.Reverse = true;
  } else if (name == "unique") {
    options_.Unique = true;
  } else if (name == "check") {
    return TakeCheck(value);
  } else if (name == "verbose") {
    options_.Verbose = true;
  } else if (name == "help") {
    options_.Help = true;
  } else if (name == "version") {
    options_.Version = true;
  } else if (std::optional<std::string> refusal = TakeKeyOption(name, value, options_.Key)) {
    return ValueFault(*refusal);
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
  return OptionReader(arguments, options).Read();
}

}  // namespace qdx
