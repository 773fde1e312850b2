/*
 * Deletes a listed file only after reopening its name and matching the status recorded at
 * creation, so a file since put there by another program stays.
 */
#include "sorter/run_cleanup.h"

#include <algorithm>

namespace qdx {

namespace {

// True when `name` still reaches the file that `identity` describes.
bool StillCreated(FileSystem& fileSystem, const std::string& name, const FileStatus& identity) {
  std::unique_ptr<File> file;
  // A name that cannot be opened is left undeleted.
  if (fileSystem.OpenRead(name, file) != 0) return false;
  FileStatus found;
  bool same = file->Status(found) == 0 && found.SameFileAs(identity);
  (void)file->Close();
  return same;
}

}  // namespace

void CreatedFiles::Forget(const std::string& name) {
  auto found = std::find_if(files_.begin(), files_.end(),
                            [&](const Created& created) { return created.Name == name; });
  if (found != files_.end()) files_.erase(found);
}

void CreatedFiles::RemoveAll(FileSystem& fileSystem) {
  for (const Created& created : files_) {
    if (StillCreated(fileSystem, created.Name, created.Identity)) (void)fileSystem.Delete(created.Name);
  }
  // A second call then finds nothing to delete.
  files_.clear();
}

void EndInterrupted(Console& console, int signal) {
  // WriteRunFile, for one, polls with its "Record " line still open.
  if (!console.AtLineStart()) console.EndLine();
  console.WriteLine("The sort was interrupted.");
  EndProgram(128 + signal);
}

}  // namespace qdx
