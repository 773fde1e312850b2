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

// The sequence file to open, and how a file that does not open is named.
struct SequenceFile {
  std::string Opened;
  std::string Unopened;

  const std::string& Shown(SequenceError error) const {
    return error == SequenceError::CannotOpen ? Unopened : Opened;
  }
};

// The name as the control file wrote it, unless it has no entry from the current
// directory and a second place beside the control file: then that place, and a file
// that does not open is named by both. A name that is there, of whatever kind, is the
// one used, so its own fault is the one shown.
SequenceFile ChooseSequenceFile(FileSystem& fileSystem, const ControlSettings& settings) {
  const std::string& written = settings.SequenceFileName;
  const std::string& beside = settings.SequenceFileBeside;
  FileStatus status;
  if (beside.empty() || ClassifyError(fileSystem.Identify(written, status)) != ErrorClass::NotFound) {
    return {written, written};
  }
  return {beside, written + " or " + beside};
}

// Compiles the sequence file as a specification; returns only with a table loaded.
void CompileSpecification(Console& console, CollatingEngine& engine, const SequenceFile& file) {
  int16_t lineNumber = 0;
  std::string lineText;
  const SequenceError error = engine.CompileSequence(file.Opened, lineNumber, lineText);
  if (error == SequenceError::Ok || error == SequenceError::AlreadyLoaded) return;
  EndWithSequenceError(console, error, file.Shown(error), lineNumber, lineText);
}

}  // namespace

void LoadCollatingSequence(Platform& platform, const ControlSettings& settings,
                           CollatingEngine& engine) {
  Console& console = platform.console;
  console.EndLine();
  console.WriteLine("Reading the arbitrary collating sequence ...");
  const SequenceFile file = ChooseSequenceFile(platform.fileSystem, settings);
  RefuseIrregularFile(platform, "sequence", file.Opened, file.Opened);

  const InternalFormLoadError error = engine.LoadInternalForm(file.Opened);
  switch (error) {
    // The phase runs once per program; a table already present is the one to use.
    case InternalFormLoadError::Ok:
    case InternalFormLoadError::AlreadyLoaded:
      return;
    case InternalFormLoadError::NotInternalForm:
      CompileSpecification(console, engine, file);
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
  const SequenceError shown = AsSequenceError(error);
  WriteSequenceError(console, shown, file.Shown(shown), 0, {});
  EndProgram(1);
}

}  // namespace qdx
