// The precalc program: its phases in order, run once, in the present form of its
// command line or the filter form (filter_run.h).
#pragma once

#include "platform/platform.h"

namespace qdx {

// The banner of the present form, and of the filter form when verbose.
void ShowPrecalcBanner(Console& console);

// Runs the whole program on `platform`; returns normally after success (exit code 0)
// and ends the program through EndProgram or RuntimeError otherwise.
void RunPrecalc(Platform& platform);

}  // namespace qdx
