/*
 * Ends a program by exception: RuntimeError prints its report and throws the exit code, which
 * unwinds through the phases until RunProgram returns it to its caller.
 */
#include "platform/termination.h"

#include <string>

#include "platform/console.h"

namespace qdx {

void EndProgram(int code) { throw ProgramExit{code}; }

void RuntimeError(Console& console, RuntimeErrorNumber number, std::string_view place) {
  RuntimeError(console, static_cast<int>(number), place);
}

void RuntimeError(Console& console, int code, std::string_view place) {
  if (!console.AtLineStart()) console.EndLine();
  std::string line = "Runtime error " + std::to_string(code) + " at ";
  line.append(place);
  line += ".";
  console.WriteLine(line);
  throw ProgramExit{code};
}

int RunProgram(Console& console, const std::function<void()>& program) {
  try {
    program();
    return 0;
  } catch (const ProgramExit& exit) {
    return exit.Code;
  } catch (const std::bad_alloc&) {
    // RuntimeError throws from inside this handler, where the ProgramExit clause above can't catch
    // it; the inner try turns it into exit code 203.
    try {
      RuntimeError(console, RuntimeErrorNumber::HeapOverflow, "allocation");
    } catch (const ProgramExit& exit) {
      return exit.Code;
    }
  }
  return static_cast<int>(RuntimeErrorNumber::HeapOverflow);
}

}  // namespace qdx
