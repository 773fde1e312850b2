// The reading of a command line in the GNU style, which the filter forms of the programs
// share: short options bundled as getopt takes them ("-ro out", "-S1G"), long ones as
// "--name=VALUE" or "--name VALUE" and by any prefix that names one option alone,
// options and operands in any order until "--", and "-" an operand (standard input).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "phases/key_options.h"

namespace qdx {

// A value that is optional is given only after "=".
enum class OptionValue { None, Required, Optional };

struct CommandOption {
  std::string_view Name;  // empty for a short letter without a long option
  OptionValue Value = OptionValue::None;
  char Short = 0;  // 0 for a long option alone
};

// A refused command line: the line to show after "PROGRAM: ", and whether the pointer
// to --help follows it (for a fault of the line's form, as getopt's).
struct OptionFault {
  std::string Message;
  bool PointToHelp = true;
};

// Takes one option read, with its value (empty when it has none): nothing, or the
// fault that stops the reading.
using OptionTaker = std::function<std::optional<OptionFault>(const CommandOption&, std::string_view)>;

// `own` followed by the key and sequence options (KeyOptionNames), which have no letter.
std::vector<CommandOption> WithKeyOptions(std::span<const CommandOption> own);

// Reads `arguments` against `options`, giving each option to `take` in order and
// putting the operands into `operands`. Nothing on success, else the first fault.
std::optional<OptionFault> ReadCommandOptions(const std::vector<std::string>& arguments,
                                              std::span<const CommandOption> options, const OptionTaker& take,
                                              std::vector<std::string>& operands);

// A value refused: one line without the pointer to --help, as sort gives it.
inline OptionFault ValueFault(std::string message) { return {std::move(message), false}; }

// What the filter forms of quordex and precalc both take besides the key and sequence
// options: the memory budget and the threads the run would have, its console, its help
// and its version.
struct RunOptions {
  std::string BufferSize;  // -S, --buffer-size; empty: QUORDEX_MEMORY, else the default budget
  unsigned Threads = 0;    // --parallel; 0: QUORDEX_THREADS, else the online cores
  bool Verbose = false;    // -v, --verbose
  bool Help = false;
  bool Version = false;
};

// Takes `option` with `value`, one of RunOptions' or a key option (into `key`): what a
// program's own reading of its options leaves. Nothing, or the fault of a refused value.
// The value of --parallel is a whole number from 1, a larger one than MaxWorkerThreads
// taken as that.
std::optional<OptionFault> TakeRunOption(const CommandOption& option, std::string_view value, RunOptions& run,
                                         KeyOptions& key);

}  // namespace qdx
