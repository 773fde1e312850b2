// What precalc --help and --version write on standard output.
#pragma once

#include <string>
#include <string_view>

namespace qdx {

inline constexpr std::string_view PrecalcVersionLine = "precalc (QUORDEX) 3.00\n";

// The usage of both command lines, the filter form first; every option.
extern const std::string PrecalcHelpText;

}  // namespace qdx
