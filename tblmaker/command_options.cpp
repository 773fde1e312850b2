/*
 * Turns tblmaker's arguments into a TblmakerOptions in one pass from left to right.
 * ReadTblmakerOptions resets the caller's options and hands them to an OptionReader, whose loop
 * sorts each argument it takes into operand or option and lets ReadLong or ReadShort store the
 * result; the operands are checked at the end. The handlers share the loop's index, so an option
 * can consume the argument after it. A refusal comes back as a non-empty string, and the options
 * may then be partly filled.
 */
#include "tblmaker/command_options.h"

#include <string_view>

namespace qdx {

namespace {

enum class LongOption { None, Help, Version, Output };

struct LongName {
  std::string_view Name;
  LongOption Option;
};

// A new name must differ from the others in its first letter: FindLongOption returns the first
// entry that fits, so a shared prefix would silently mean the earlier one.
constexpr LongName LongNames[] = {
    {"help", LongOption::Help},
    {"version", LongOption::Version},
    {"output", LongOption::Output},
};

// The option `name` is the whole of or the start of; None for none (the names begin
// with different letters, so a prefix never names two).
LongOption FindLongOption(std::string_view name) {
  // An empty name, as in "--=x", is a prefix of the first entry and would pass for help.
  if (name.empty()) return LongOption::None;
  for (const LongName& entry : LongNames) {
    if (entry.Name.starts_with(name)) return entry.Option;
  }
  return LongOption::None;
}

std::string_view NameOf(LongOption option) {
  for (const LongName& entry : LongNames) {
    if (entry.Option == option) return entry.Name;
  }
  return {};
}

class OptionReader {
 public:
  OptionReader(const std::vector<std::string>& arguments, TblmakerOptions& options)
      : arguments_(arguments), options_(options) {}

  std::string Read() {
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (next_ = 0; next_ < arguments_.size();) {
      // The index moves on at the fetch, so a handler that wants a value finds the following
      // argument at next_.
      const std::string& argument = arguments_[next_++];
      if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
        operands.push_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (std::string refusal = argument.starts_with("--") ? ReadLong(argument) : ReadShort(argument);
                 !refusal.empty() || options_.Wanted != TblmakerOptions::Action::Compile) {
        // After --help or --version the refusal is empty: reading ends as a success and the
        // operands go unchecked.
        return refusal;
      }
    }
    return CheckOperands(operands);
  }

 private:
  std::string ReadLong(const std::string& argument) {
    const size_t equals = argument.find('=');
    // Without "=" the count wraps to a huge number and substr takes the rest. For "--out=x" equals
    // is 5, and the name is the 3 characters "out".
    const std::string_view name = std::string_view(argument).substr(2, equals - 2);
    const LongOption option = FindLongOption(name);
    if (option == LongOption::None) return "unrecognized option '" + argument + "'";
    const std::string full = "--" + std::string(NameOf(option));
    if (option != LongOption::Output) {
      if (equals != std::string::npos) return "option '" + full + "' doesn't allow an argument";
      options_.Wanted = option == LongOption::Help ? TblmakerOptions::Action::ShowHelp
                                                   : TblmakerOptions::Action::ShowVersion;
      return {};
    }
    if (equals != std::string::npos) {
      options_.Output = argument.substr(equals + 1);
    } else if (next_ < arguments_.size()) {
      options_.Output = arguments_[next_++];
    } else {
      return "option '" + full + "' requires an argument";
    }
    return {};
  }

  // A cluster of short options; -o takes the rest of the cluster or the next argument.
  std::string ReadShort(const std::string& argument) {
    const char letter = argument[1];
    if (letter != 'o') return std::string("invalid option -- '") + letter + "'";
    if (argument.size() > 2) {
      options_.Output = argument.substr(2);
    } else if (next_ < arguments_.size()) {
      // The next argument is taken whatever it looks like: "-o --help" names a file "--help".
      options_.Output = arguments_[next_++];
    } else {
      return "option requires an argument -- 'o'";
    }
    return {};
  }

  std::string CheckOperands(const std::vector<std::string>& operands) {
    if (operands.empty()) return "missing specification file operand";
    if (operands.size() > 1) return "extra operand '" + operands[1] + "'";
    // An empty value such as "--output=" passes ReadLong and is refused here.
    if (options_.Output.empty()) return "no output file: name it with -o FILE";
    options_.Specification = operands[0];
    return {};
  }

  const std::vector<std::string>& arguments_;
  TblmakerOptions& options_;
  size_t next_ = 0;
};

}  // namespace

bool IsOptionForm(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.starts_with('-')) return true;
  }
  return false;
}

std::string ReadTblmakerOptions(const std::vector<std::string>& arguments, TblmakerOptions& options) {
  options = TblmakerOptions{};
  return OptionReader(arguments, options).Read();
}

}  // namespace qdx
