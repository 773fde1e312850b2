/*
 * Clears away what a run made and words the two messages that can go with that. RemoveAll looks
 * each listed name up again just before deleting it, then uses RemoveDirectory for the private
 * directory.
 */
#include "sorter/run_cleanup.h"

#include <algorithm>

namespace qdx {

namespace {

// True when `name` still reaches the file that `identity` describes.
bool StillCreated(FileSystem& fileSystem, const std::string& name, const FileStatus& identity) {
  FileStatus found;
  return fileSystem.Identify(name, found) == 0 && found.SameFileAs(identity);
}

}  // namespace

void CreatedFiles::Forget(const std::string& name) {
  auto found = std::find_if(files_.begin(), files_.end(),
                            [&](const Created& created) { return created.Name == name; });
  // A name not listed is ignored; of duplicates, the first goes.
  if (found != files_.end()) files_.erase(found);
}

void CreatedFiles::RemoveAll(FileSystem& fileSystem) {
  for (const Created& created : files_) {
    if (StillCreated(fileSystem, created.Name, created.Identity)) (void)fileSystem.Delete(created.Name);
  }
  files_.clear();
  (void)RemoveDirectory();
  // RemoveDirectory keeps the directory after a failure; dropping it here leaves a second
  // RemoveAll nothing to do.
  directory_.reset();
}

ErrorCode CreatedFiles::RemoveDirectory() {
  // Holding none counts as success, so a repeat after removal returns 0.
  if (!directory_) return 0;
  ErrorCode code = directory_->Remove();
  if (code == 0) directory_.reset();
  return code;
}

void WarnAfterOutputPlaced(Console& console, ErrorCode code) {
  if (!console.AtLineStart()) console.EndLine();
  console.WriteLine("Warning: I/O error " + std::to_string(code) +
                    " cleaning up after the sort; the output file is complete.");
}

void EndInterrupted(Console& console, int signal) {
  if (!console.AtLineStart()) console.EndLine();
  console.WriteLine("The sort was interrupted.");
  // Signal 2, for example, gives exit code 130.
  EndProgram(128 + signal);
}

}  // namespace qdx
