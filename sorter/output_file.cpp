#include "sorter/output_file.h"

namespace qdx {

bool WrittenAsStream(FileSystem& fileSystem, const std::string& name) {
  return fileSystem.Query(name) == EntryKind::Other;
}

ErrorCode CreateOutputFile(FileSystem& fileSystem, RunSettings& settings) {
  const std::string& name = settings.OutputFileName.Typed;
  settings.OutputTemporaryName.clear();
  settings.OutputTargetName.clear();
  if (WrittenAsStream(fileSystem, name)) {
    return fileSystem.Create(name, CreateMode::Replace, settings.OutputFile);
  }
  ReplacementFile replacement;
  ErrorCode code = fileSystem.CreateReplacement(name, replacement);
  if (code != 0) return code;
  FileStatus identity;
  code = replacement.Opened->Status(identity);
  if (code != 0) {
    (void)replacement.Opened->Close();
    (void)fileSystem.Delete(replacement.TemporaryName);
    return code;
  }
  settings.OutputFile = std::move(replacement.Opened);
  settings.OutputTemporaryName = replacement.TemporaryName;
  settings.OutputTargetName = replacement.TargetName;
  settings.Created->Add(settings.OutputTemporaryName, identity);
  // Beside it may lie outputs that killed runs left unfinished.
  const std::string& target = settings.OutputTargetName;
  fileSystem.RemoveAbandoned(target.substr(0, target.find_last_of('/') + 1));
  return 0;
}

ErrorCode DiscardOutputFile(FileSystem& fileSystem, RunSettings& settings) {
  ErrorCode code = settings.OutputFile->Close();
  settings.OutputFile.reset();
  if (settings.OutputTemporaryName.empty()) return code;
  // The file is removed however its close went: it is thrown away.
  ErrorCode removed = fileSystem.Delete(settings.OutputTemporaryName);
  // A file that could not be deleted stays listed for the run's cleanup.
  if (removed == 0) settings.Created->Forget(settings.OutputTemporaryName);
  return code != 0 ? code : removed;
}

void PlaceOutputFile(Platform& platform, RunSettings& settings, std::string_view place) {
  // A failing close may be a write the system could not finish: the file is not put
  // in place then.
  ErrorCode code = settings.OutputFile->Close();
  if (code != 0) RuntimeError(platform.console, code, place);
  if (settings.OutputTemporaryName.empty()) return;
  code = platform.fileSystem.Rename(settings.OutputTemporaryName, settings.OutputTargetName);
  if (code != 0) RuntimeError(platform.console, code, place);
  // Forgotten only after the rename has succeeded; until then a failure leaves the temporary file
  // listed for removal.
  settings.Created->Forget(settings.OutputTemporaryName);
}

}  // namespace qdx
