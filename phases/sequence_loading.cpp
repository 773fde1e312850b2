#include "phases/sequence_loading.h"

#include <string>

#include "phases/sequence_messages.h"

namespace qdx {

void LoadCollatingSequence(Platform& platform, const ControlSettings& settings,
                           CollatingEngine& engine) {
  Console& console = platform.console;
  console.EndLine();
  console.WriteLine("Reading the arbitrary collating sequence ...");
  const std::string& fileName = settings.SequenceFileName;

  int16_t loadError = LoadOk;
  if (engine.LoadInternalForm(fileName, loadError)) return;
  // The phase runs once per program; a table already present is the one to use.
  if (loadError == LoadAlreadyLoaded) return;
  if (loadError == LoadNoMemory) {
    console.WriteLine("Insufficient memory to store the arbitrary collating sequence.");
    EndProgram(1);
  }

  int16_t error = loadError;  // open, read and close faults share the compiler's wording
  int16_t lineNumber = 0;
  std::string lineText;
  if (loadError == LoadNotInternalForm) {
    if (engine.CompileSequence(fileName, error, lineNumber, lineText)) return;
    if (error == SequenceAlreadyLoaded) return;
  }
  // The file is named as the control file wrote it.
  WriteSequenceError(console, error, fileName, lineNumber, lineText);
  EndProgram(1);
}

}  // namespace qdx
