// The quordex program: its phases in order, run once.
#pragma once

#include "platform/platform.h"

namespace qdx {

// Runs the whole program on `platform`; returns normally after success (exit code 0)
// and ends the program through EndProgram or RuntimeError otherwise.
void RunQuordex(Platform& platform);

}  // namespace qdx
