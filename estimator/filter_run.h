// precalc's filter form, `precalc [OPTION]... [FILE]` (filter_options.h): the present
// phases run on a file or on standard input, the report on standard output. Quiet
// unless verbose: a successful run writes nothing but its report, a failed one a single
// line "precalc: ..." on standard error, and the exit code is 2, as sort's; a closed
// pipe on standard output ends the run silently, as SIGPIPE would (141).
#pragma once

#include "platform/platform.h"

namespace qdx {

// Runs the filter form on platform.arguments; returns after success and ends the
// program with its exit code otherwise.
void RunPrecalcFilter(Platform& platform);

}  // namespace qdx
