// tblmaker's command line in the GNU style, beside the compatible one of exactly two
// names: `tblmaker [OPTION]... -o FILE SPECIFICATION`.
#pragma once

#include <string>
#include <vector>

namespace qdx {

// The GNU form is taken whenever an argument begins with "-"; names alone are the
// compatible form, whatever their number.
bool IsOptionForm(const std::vector<std::string>& arguments);

struct TblmakerOptions {
  enum class Action { Compile, ShowHelp, ShowVersion };
  Action Wanted = Action::Compile;
  std::string Specification;
  std::string Output;
};

// Reads `arguments` left to right as getopt_long would: "-o FILE", "-oFILE",
// "--output=FILE", "--output FILE", "--help", "--version", long names shortened to any
// prefix, and "--" ending the options. --help and --version act where they stand,
// unread arguments after them ignored. Returns the refusal (its text after
// "tblmaker: "), or empty with `options` filled: one specification and an output, or
// the help or the version wanted.
std::string ReadTblmakerOptions(const std::vector<std::string>& arguments, TblmakerOptions& options);

}  // namespace qdx
