#include "phases/sequence_loading.h"

#include <string>

#include "phases/front_end.h"
#include "phases/sequence_messages.h"

namespace qdx {

namespace {

// The file faults of an internal form file are shown in the compiler's words for the
// same faults of a specification.
SequenceError AsSequenceError(InternalFormLoadError fileFault) {
  switch (fileFault) {
    case InternalFormLoadError::CannotOpen: return SequenceError::CannotOpen;
    case InternalFormLoadError::ReadFailed: return SequenceError::ReadFailed;
    case InternalFormLoadError::CloseFailed: return SequenceError::CloseFailed;
    default: return SequenceError::Ok;
  }
}

// Compiles the sequence file as a specification; returns only with a table loaded.
void CompileSpecification(Console& console, CollatingEngine& engine, const std::string& fileName) {
  int16_t lineNumber = 0;
  std::string lineText;
  const SequenceError error = engine.CompileSequence(fileName, lineNumber, lineText);
  if (error == SequenceError::Ok || error == SequenceError::AlreadyLoaded) return;
  // The file is named as the control file wrote it.
  EndWithSequenceError(console, error, fileName, lineNumber, lineText);
}

}  // namespace

void LoadCollatingSequence(Platform& platform, const ControlSettings& settings,
                           CollatingEngine& engine) {
  Console& console = platform.console;
  console.EndLine();
  console.WriteLine("Reading the arbitrary collating sequence ...");
  const std::string& fileName = settings.SequenceFileName;
  RefuseIrregularFile(platform, "sequence", fileName, fileName);

  const InternalFormLoadError error = engine.LoadInternalForm(fileName);
  switch (error) {
    // The phase runs once per program; a table already present is the one to use.
    case InternalFormLoadError::Ok:
    case InternalFormLoadError::AlreadyLoaded:
      return;
    case InternalFormLoadError::NotInternalForm:
      CompileSpecification(console, engine, fileName);
      return;
    case InternalFormLoadError::NoMemory:
      console.WriteLine("Insufficient memory to store the arbitrary collating sequence.");
      EndProgram(1);
    case InternalFormLoadError::HeapOverflow:
      RuntimeError(console, RuntimeErrorNumber::HeapOverflow, "LoadInternalForm");
    case InternalFormLoadError::CannotOpen:
    case InternalFormLoadError::ReadFailed:
    case InternalFormLoadError::CloseFailed:
      break;
  }
  WriteSequenceError(console, AsSequenceError(error), fileName, 0, {});
  EndProgram(1);
}

}  // namespace qdx
