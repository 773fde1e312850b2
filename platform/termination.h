// Ending the program from inside a phase. A phase never calls exit(): it throws a
// ProgramExit that only the program's entry (RunProgram) catches and turns into the
// exit code, so tests can run any phase in-process and read the code.
#pragma once

#include <functional>
#include <string_view>

namespace qdx {

class Console;

struct ProgramExit {
  int code;
};

// Ends the program with `code`.
[[noreturn]] void EndProgram(int code);

// The run-time error report: "Runtime error N at PLACE." on a line of its own, then
// exit code N (203 exhausted memory, 200 division by zero, errno for a file operation).
[[noreturn]] void RuntimeError(Console& console, int code, std::string_view place);

constexpr int HeapOverflowError = 203;

// Runs `program` and returns its exit code: 0 when it returns, the code of a
// ProgramExit otherwise.
int RunProgram(Console& console, const std::function<void()>& program);

}  // namespace qdx
