// The messages of failed compilations, as every program shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/collating_engine.h"
#include "platform/console.h"

namespace qdx {

// Writes a failed compilation's message as the programs show it: the message with
// `shownName` and ".", with " in line N:" and the line below, alone, or (Ok,
// AlreadyLoaded, HeapOverflow) not at all.
void WriteSequenceError(Console& console, SequenceError error, std::string_view shownName,
                        int16_t lineNumber, std::string_view lineText);
// The same message as one line for the programs' option forms: "NAME:N: message" for an
// error in a line, "NAME: message" for one of the whole file, and "message NAME" for a
// file fault, each message in small letters first and without its full stop; empty for
// the errors WriteSequenceError shows nothing for.
std::string SequenceErrorLine(SequenceError error, std::string_view name, int16_t lineNumber);
// False for the errors WriteSequenceError shows nothing for.
bool SequenceErrorHasMessage(SequenceError error);

// Ends the program after a failed compilation: HeapOverflow as run-time error 203 at
// CompileSequence, every other error with its message (if any) and exit code 1.
[[noreturn]] void EndWithSequenceError(Console& console, SequenceError error,
                                       std::string_view shownName, int16_t lineNumber,
                                       std::string_view lineText);

}  // namespace qdx
