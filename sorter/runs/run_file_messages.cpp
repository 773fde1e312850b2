/*
 * Reports a failed temporary file on the console and ends the program, so no caller goes on after
 * it; where an error code is given, its class decides which advice is shown.
 */
#include "sorter/runs/run_file_messages.h"

#include <string>

#include "phases/pass_loop.h"

namespace qdx {

[[noreturn]] void FailToCreateRunFile(Console& console, ErrorCode code, const UserFileName& name) {
  // Written for every class, so an error with no advice below still leaves its number.
  console.WriteLine("I/O error " + std::to_string(code) + " opening the temporary file.");
  switch (ClassifyError(code)) {
    case ErrorClass::NotFound: console.WriteLine("The file name " + name.Shown + " is invalid."); break;
    case ErrorClass::NoFileHandle: console.WriteLine(TooManyFilesAdvice); break;
    default: break;
  }
  EndProgram(1);
}

void FailToWriteTemporaryFile(Console& console, ErrorCode code) {
  if (ClassifyError(code) == ErrorClass::DiskFull) {
    console.WriteLine("The disk for temporary files is full.");
  } else {
    console.WriteLine("I/O error " + std::to_string(code) + " writing the temporary file.");
  }
  EndProgram(1);
}

void FailToReopen(Console& console, ErrorCode code, const std::string& what) {
  if (ClassifyError(code) == ErrorClass::NoFileHandle) {
    console.WriteLine(TooManyFilesAdvice);
  } else {
    console.WriteLine("I/O error " + std::to_string(code) + " attempting to reopen " + what);
  }
  EndProgram(1);
}

void FailForReplacedRun(Console& console, const UserFileName& name) {
  // A line still open, such as a running counter's, is ended first so that the message starts on
  // its own line.
  if (!console.AtLineStart()) console.EndLine();
  console.WriteLine("The temporary file " + name.Shown + " was replaced by another program.");
  EndProgram(1);
}

}  // namespace qdx
