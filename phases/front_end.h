// What the sorter's and the estimator's command lines share: the two files both take
// first, and the part of the usage text that describes them.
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

// Takes argument `index` as a file name that must name an existing file (not a
// directory); otherwise writes `message`, the name and "." and ends the program with
// exit code 1.
UserFileName RequireExistingFile(Platform& platform, size_t index, std::string_view message);

}  // namespace qdx
