// The input of a filter run gathered into one file. The passes and the merge read their
// input by position, more than once; standard input, a pipe or a device is read once,
// and several files are one input read in order. So these are copied, once, into a file
// in the run's private directory, which is then the input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qdx {

// The name standard input has among the inputs, and in messages about it.
inline constexpr std::string_view StandardInputName = "-";

// Copies `inputs` (names as typed, StandardInputName for standard input) in order into
// a new file `spoolName`. Each input is one piece of text: one that does not end with a
// line end gets one (the input's, as its first line end tells), so that its last line
// never joins the next input's first; in an input whose lines end with carriage returns
// a Ctrl-Z ends the input's data, as it ends a file's. A signal ends the program at the
// next block (StopIfInterrupted). Returns nothing on success, else the line that tells
// what failed, with the system's reason; the file may then be left, unfinished.
std::optional<std::string> SpoolInputs(Platform& platform, const std::vector<std::string>& inputs,
                                       const std::string& spoolName);

}  // namespace qdx
