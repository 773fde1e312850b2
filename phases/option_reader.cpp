/*
 * Walks a command line once from left to right, sorting each argument into operands, long options
 * or bundles of short letters, and hands every recognised option with its value to the caller's
 * taker. The first fault, from the reading or from the taker, stops the walk, and what was taken
 * before it stays taken. TakeRunOption is a taker's common part: it stores run settings itself and
 * passes other names on to TakeKeyOption.
 */
#include "phases/option_reader.h"

#include <algorithm>
#include <charconv>

#include "platform/task_pool.h"

namespace qdx {

namespace {

OptionFault Fault(std::string message) { return {std::move(message), true}; }

// Serves a single reading: it holds references to the caller's arguments, taker and operands,
// which must outlive it.
class OptionReader {
 public:
  OptionReader(const std::vector<std::string>& arguments, std::span<const CommandOption> options,
               const OptionTaker& take, std::vector<std::string>& operands)
      : arguments_(arguments), options_(options), take_(take), operands_(operands) {}

  std::optional<OptionFault> Read();

 private:
  std::optional<OptionFault> ReadLong(std::string_view text);
  std::optional<OptionFault> ReadShortBundle(std::string_view text);
  // The one option that `name` names, exactly or as the prefix of one alone.
  std::optional<OptionFault> Find(std::string_view name, const CommandOption*& found) const;
  // The argument after the present one, taken as its value.
  bool NextValue(std::string& value);

  const std::vector<std::string>& arguments_;
  std::span<const CommandOption> options_;
  const OptionTaker& take_;
  std::vector<std::string>& operands_;
  // Shared by Read and NextValue: a value taken from the next argument moves it on, so Read's loop
  // does not see that argument again as an operand or option.
  size_t at_ = 0;
};

std::optional<OptionFault> OptionReader::Read() {
  bool optionsEnded = false;
  for (at_ = 0; at_ < arguments_.size(); ++at_) {
    const std::string& argument = arguments_[at_];
    std::optional<OptionFault> fault;
    // Tested first, so that after "--" even "-r" is an operand, and a lone "-" never reaches the
    // short bundle.
    if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
      operands_.push_back(argument);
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

std::optional<OptionFault> OptionReader::Find(std::string_view name, const CommandOption*& found) const {
  std::vector<const CommandOption*> candidates;
  for (const CommandOption& option : options_) {
    // The text "--=x" gives an empty name, which would otherwise equal the empty Name of an entry
    // that has only a letter.
    if (option.Name.empty()) continue;
    // An exact name wins at once, even over longer names that begin with it and were already
    // collected as candidates.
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
  for (const CommandOption* option : candidates) message += " '--" + std::string(option->Name) + "'";
  return Fault(message);
}

// Takes the next argument whatever it looks like, so "--" or "-r" can be a value. At the end of
// the arguments it leaves both `value` and the position alone.
bool OptionReader::NextValue(std::string& value) {
  if (at_ + 1 >= arguments_.size()) return false;
  value = arguments_[++at_];
  return true;
}

std::optional<OptionFault> OptionReader::ReadLong(std::string_view text) {
  const size_t equals = text.find('=');
  // Without "=", the npos length makes the name the whole text.
  const std::string_view name = text.substr(0, equals);
  const CommandOption* option = nullptr;
  if (std::optional<OptionFault> fault = Find(name, option)) return fault;
  const std::string shown = "--" + std::string(option->Name);
  if (equals != std::string_view::npos) {
    if (option->Value == OptionValue::None) return Fault("option '" + shown + "' doesn't allow an argument");
    return take_(*option, text.substr(equals + 1));
  }
  // An optional value is not looked for in the next argument, which stays to be read on its own.
  if (option->Value != OptionValue::Required) return take_(*option, {});
  std::string value;
  if (!NextValue(value)) return Fault("option '" + shown + "' requires an argument");
  return take_(*option, value);
}

// In "-ro out", r takes no value and is handed over, then o, if it requires one, finds the bundle
// used up and takes "out"; "-S1G" gives S the value "1G". A letter whose value is optional gets an
// empty one, and the characters after it are read as further letters.
std::optional<OptionFault> OptionReader::ReadShortBundle(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char letter = text[i];
    auto named = std::find_if(options_.begin(), options_.end(),
                              [letter](const CommandOption& option) { return option.Short == letter; });
    if (named == options_.end()) return Fault("invalid option -- '" + std::string(1, letter) + "'");
    if (named->Value != OptionValue::Required) {
      if (std::optional<OptionFault> fault = take_(*named, {})) return fault;
      continue;
    }
    // The rest of the bundle is the value, or else the next argument.
    std::string value(text.substr(i + 1));
    if (value.empty() && !NextValue(value)) {
      return Fault("option requires an argument -- '" + std::string(1, letter) + "'");
    }
    return take_(*named, value);
  }
  return std::nullopt;
}

}  // namespace

std::vector<CommandOption> WithKeyOptions(std::span<const CommandOption> own) {
  std::vector<CommandOption> all(own.begin(), own.end());
  for (const LongOptionName& key : KeyOptionNames) {
    all.push_back({key.Name, key.TakesValue ? OptionValue::Required : OptionValue::None, 0});
  }
  return all;
}

std::optional<OptionFault> ReadCommandOptions(const std::vector<std::string>& arguments,
                                              std::span<const CommandOption> options, const OptionTaker& take,
                                              std::vector<std::string>& operands) {
  return OptionReader(arguments, options, take, operands).Read();
}

namespace {

std::optional<OptionFault> ReadThreadCount(std::string_view value, unsigned& threads) {
  unsigned count = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
  // The end must be reached, so "4x" is refused although 4 was parsed. A number too large passes
  // this test, its digits all being consumed.
  if (value.empty() || error == std::errc::invalid_argument || end != value.data() + value.size()) {
    return ValueFault("invalid --parallel argument '" + std::string(value) + "'");
  }
  // Overflow leaves `count` at 0, so it must be replaced before the zero test, which would
  // otherwise refuse a huge number as zero.
  if (error == std::errc::result_out_of_range) count = MaxWorkerThreads;
  if (count == 0) return ValueFault("number in parallel must be nonzero");
  threads = std::min(count, MaxWorkerThreads);
  return std::nullopt;
}

}  // namespace

// Compares the table's full name, so an abbreviation is already resolved here. The value is copied
// or parsed before returning, as its view may refer to a local string of the reader; a repeated
// size or thread count replaces the earlier one.
std::optional<OptionFault> TakeRunOption(const CommandOption& option, std::string_view value, RunOptions& run,
                                         KeyOptions& key) {
  const std::string_view name = option.Name;
  if (name == "buffer-size") {
    // Read against the machine's memory when the run starts: "25%" needs it.
    if (value.empty()) return ValueFault("invalid -S argument ''");
    run.BufferSize = std::string(value);
  } else if (name == "parallel") {
    return ReadThreadCount(value, run.Threads);
  } else if (name == "verbose") {
    run.Verbose = true;
  } else if (name == "help") {
    run.Help = true;
  } else if (name == "version") {
    run.Version = true;
  } else if (std::optional<std::string> refusal = TakeKeyOption(name, value, key)) {
    return ValueFault(*refusal);
  }
  return std::nullopt;
}

}  // namespace qdx
