// The quordex program: its phases in order, run once.
#pragma once

#include "platform/platform.h"

namespace qdx {

// Runs the whole program on `platform`; returns normally after success (exit code 0)
// and ends the program through EndProgram or RuntimeError otherwise.
// The present command line is run as it always was; any other is the filter form
// (filter_run.h).
void RunQuordex(Platform& platform);

// The banner of the present console, 79 characters wide.
void ShowQuordexBanner(Console& console);

}  // namespace qdx
