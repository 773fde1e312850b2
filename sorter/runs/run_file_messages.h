// What the sorter shows when a temporary file cannot be made, written, read again or
// trusted, each ending the program with exit code 1.
#pragma once

#include <string>
#include <string_view>

#include "phases/file_names.h"
#include "platform/platform.h"

namespace qdx {

// The run file `name` was replaced between its pass and the merge: the message, then
// the end of the program with exit code 1.
[[noreturn]] void FailForReplacedRun(Console& console, const UserFileName& name);

// Creating a run file failed: the "I/O error" line, the advice for a missing path or
// no free file handle, and the end of the program with exit code 1.
[[noreturn]] void FailToCreateRunFile(Console& console, ErrorCode code, const UserFileName& name);
// Writing a run file or an intermediate file failed: the full disk's message or the
// "I/O error" line, and the end of the program with exit code 1.
[[noreturn]] void FailToWriteTemporaryFile(Console& console, ErrorCode code);
// Opening a temporary file again for a merge failed: the advice when no file handle
// was free, else "I/O error E attempting to reopen " and `what`; then the end of the
// program with exit code 1.
[[noreturn]] void FailToReopen(Console& console, ErrorCode code, const std::string& what);

}  // namespace qdx
