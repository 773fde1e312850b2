// The precalc program: its phases in order, run once.
#pragma once

#include "platform/platform.h"

namespace qdx {

// Runs the whole program on `platform`; returns normally after success (exit code 0)
// and ends the program through EndProgram or RuntimeError otherwise.
void RunPrecalc(Platform& platform);

}  // namespace qdx
