// The sorter's filter form, `quordex [OPTION]... [FILE]...` (filter_options.h): the
// present phases run on the inputs gathered as one, into standard output or an output
// file put in place when whole, never asking the user anything. Quiet unless verbose: a
// successful run writes nothing but its output, a failed one a single line
// "quordex: ..." on standard error. Exit codes are sort's: 0, 1 for input out of order
// under --check, 2 for any other failure, 128 + n after signal n; a closed pipe on the
// output ends the run silently, its files removed, as SIGPIPE would (141).
#pragma once

#include "platform/platform.h"

namespace qdx {

// Runs the filter form on platform.arguments; returns after success and ends the
// program with its exit code otherwise.
void RunFilter(Platform& platform);

}  // namespace qdx
