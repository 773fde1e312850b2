// The messages of failed compilations, as every program shows them.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/collating_engine.h"
#include "platform/console.h"

namespace qdx {

// The message of a SequenceError (empty for 0 and 17), and how it is printed.
enum class SequenceMessageForm { FileName, LineNumberAndLine, Alone, None };
std::string_view SequenceErrorMessage(int16_t error);
SequenceMessageForm SequenceErrorForm(int16_t error);
// Writes a failed compilation's message as the programs show it: with `shownName` and
// ".", with " in line N:" and the line below, alone, or (0, 17) not at all.
void WriteSequenceError(Console& console, int16_t error, std::string_view shownName,
                        int16_t lineNumber, std::string_view lineText);

}  // namespace qdx
