// Running a program of the project as a process: arguments, standard input, and what
// it leaves (exit code, standard error, standard output).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdx::test {

struct ProcessResult {
  int exitCode = -1;
  std::string standardError;
  std::string standardOutput;
};

// Runs `program` with `arguments` in `workingDirectory` (empty: the current one),
// feeding `input` to standard input and closing it afterwards. A nonzero
// `addressSpaceLimit` caps the bytes of address space the child may map (RLIMIT_AS),
// as "ulimit -v" would.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = "", const std::string& workingDirectory = "",
                         uint64_t addressSpaceLimit = 0);

// What a program shows on a pseudo-terminal: it runs with standard input, output and
// error on one terminal; `keys` are typed one at a time once `typeAfter` has appeared on
// the screen (anything, when empty) and the program has fallen silent.
ProcessResult RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& keys, const std::string& workingDirectory = "",
                            const std::string& typeAfter = "");

inline const std::string QuordexPath = QDX_QUORDEX;
inline const std::string PrecalcPath = QDX_PRECALC;
inline const std::string TblmakerPath = QDX_TBLMAKER;
inline const std::string SourceDirectory = QDX_SOURCE_DIR;

}  // namespace qdx::test
