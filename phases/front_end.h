// What the sorter's and the estimator's command lines share: the two files both take
// first, and the part of the usage text that describes them; and the refusal of a file
// to be read that is not a regular file, which every program makes.
#pragma once

#include <span>
#include <string_view>

#include "phases/file_names.h"
#include "platform/platform.h"

namespace qdx {

// Arguments (1) and (2), as both usage texts describe them.
extern const std::span<const std::string_view> ControlAndInputUsageLines;

// Writes `title`, the lines of arguments (1) and (2), then `rest`, and ends the
// program with exit code 1.
[[noreturn]] void ShowUsageText(Console& console, std::string_view title,
                                std::span<const std::string_view> rest);

// Takes argument `index` as the name of the `kind` file ("control", "input"), which
// must name an existing regular file. A missing name or a directory gets "Can't find
// KIND file NAME.", anything else (RefuseIrregularFile) its own message; both end the
// program with exit code 1.
UserFileName RequireExistingFile(Platform& platform, size_t index, std::string_view kind);

// Ends the program with exit code 1 after "The KIND file NAME is not a regular file."
// (NAME as `shown`) when `typed` exists but is neither a regular file nor a directory:
// a device such as /dev/zero never ends and a pipe is read only once, while every file
// the programs read is read more than once or to its end. A missing name and a directory
// are left to the caller's own message.
void RefuseIrregularFile(Platform& platform, std::string_view kind, const std::string& typed,
                         std::string_view shown);

}  // namespace qdx
