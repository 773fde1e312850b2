// tblmaker in its GNU form: no banner and nothing on success; a failure is one line
// "tblmaker: ..." on standard error with exit code 2, as other tools of the system give.
#pragma once

#include "platform/platform.h"

namespace qdx {

// Runs the GNU form on `platform.arguments`; returns normally after success (exit code
// 0, the help or the version included) and ends the program otherwise.
void RunTblmakerOptionForm(Platform& platform);

}  // namespace qdx
