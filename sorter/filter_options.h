// The sorter's filter command line, `quordex [OPTION]... [FILE]...`, in the manner of
// sort (phases/option_reader.h): short options bundled as getopt takes them ("-ro out",
// "-S1G"), long ones as "--name=VALUE" or "--name VALUE" and by any prefix that names
// one option alone, options and files in any order until "--". The present command line is kept apart
// (IsPresentForm): exactly four or five arguments, the fifth /KEYS in any case, none
// beginning with "-". A line that could be either is taken as the present one: no
// argument beginning with "-" (a wrong count gets the present usage), or four names and
// a fifth single-dash word (the present refusal of an unknown option).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "phases/key_options.h"
#include "phases/option_reader.h"

namespace qdx {

enum class CheckMode {
  None,      // sort
  Report,    // -c: the first record out of order is reported
  Quiet,     // -C: only the exit code tells
};

struct FilterOptions : RunOptions {
  KeyOptions Key;
  // In order; "-" is standard input, and none is standard input alone.
  std::vector<std::string> Inputs;
  std::string Output;         // empty: standard output
  std::string TempDirectory;  // empty: $TMPDIR, else /tmp
  bool KeysOutput = false;
  bool Reverse = false;
  bool Unique = false;
  CheckMode Check = CheckMode::None;
};

// True when `arguments` are the present command line (see above).
bool IsPresentForm(const std::vector<std::string>& arguments);

// Reads the filter command line into `options`: nothing on success, else its first
// fault.
std::optional<OptionFault> ParseFilterOptions(const std::vector<std::string>& arguments, FilterOptions& options);

}  // namespace qdx
