// precalc's filter command line, `precalc [OPTION]... [FILE]`, read as the sorter's is
// (phases/option_reader.h), with the sorter's key and sequence options and those that
// set what the sorter would run with. The present command line is kept apart
// (IsPresentPrecalcForm): no argument beginning with "-", whatever their number, so
// that a wrong count still gets the present usage.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "phases/key_options.h"
#include "phases/option_reader.h"

namespace qdx {

struct PrecalcOptions : RunOptions {
  KeyOptions Key;
  std::string Input = "-";  // "-": standard input
};

// True when `arguments` are the present command line (see above).
bool IsPresentPrecalcForm(const std::vector<std::string>& arguments);

// Reads the filter command line into `options`: nothing on success, else its first
// fault (a second FILE among them).
std::optional<OptionFault> ParsePrecalcOptions(const std::vector<std::string>& arguments, PrecalcOptions& options);

}  // namespace qdx
