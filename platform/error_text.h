// The system's own words for an error number, for the one-line failure messages of the
// programs' option forms, which give the reason as other tools of the system do.
#pragma once

#include <string>

#include "platform/platform.h"

namespace qdx {

// "No such file or directory" for ENOENT and so on, in the system's wording; a number
// the system has no words for is given as "error N".
std::string ErrorText(ErrorCode code);

}  // namespace qdx
