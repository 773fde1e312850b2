#include "sorter/run_cleanup.h"

#include <algorithm>

namespace qdx {

void CreatedFiles::Forget(const std::string& name) {
  auto found = std::find(names_.begin(), names_.end(), name);
  if (found != names_.end()) names_.erase(found);
}

void CreatedFiles::RemoveAll(FileSystem& fileSystem) {
  for (const std::string& name : names_) (void)fileSystem.Delete(name);
  names_.clear();
}

void EndInterrupted(Console& console, int signal) {
  if (!console.AtLineStart()) console.EndLine();
  console.WriteLine("The sort was interrupted.");
  EndProgram(128 + signal);
}

}  // namespace qdx
