// Ending the program from inside a phase. A phase never calls exit(): it throws a
// ProgramExit that only the program's entry (RunProgram) catches and turns into the
// exit code, so tests can run any phase in-process and read the code.
#pragma once

#include <functional>
#include <string_view>

namespace qdx {

class Console;

struct ProgramExit {
  int Code;
};

// Ends the program with `code`.
[[noreturn]] void EndProgram(int code);

// The system's own run-time error numbers. The report shows them as it shows the
// operating system's error numbers, but they travel in a type of their own and are
// never taken for one.
enum class RuntimeErrorNumber : int {
  // A read cut short by the end of the file, the old system's "disk read error".
  ReadBeyondEnd = 100,
  // The heap could not give a block.
  HeapOverflow = 203,
};

// The run-time error report: "Runtime error N at PLACE." on a line of its own, then
// exit code N: the error number of a failed operation of the system, or one of the
// system's own numbers.
[[noreturn]] void RuntimeError(Console& console, int systemError, std::string_view place);
[[noreturn]] void RuntimeError(Console& console, RuntimeErrorNumber number, std::string_view place);

// Runs `program` and returns its exit code: 0 when it returns, the code of a
// ProgramExit otherwise.
int RunProgram(Console& console, const std::function<void()>& program);

}  // namespace qdx
