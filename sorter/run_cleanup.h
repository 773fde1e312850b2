// What ends a run early leaves nothing of its own behind: the files this run created
// (run files, intermediate merge files, the output under its temporary name) are listed
// here until the run removes them or puts them in place, and whatever ends the program
// first removes those still listed, and nothing else.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace qdx {

class CreatedFiles {
 public:
  // `identity` is the file created under `name`: a file put at the name since by
  // someone else is not this run's to remove.
  void Add(const std::string& name, const FileStatus& identity) { files_.push_back({name, identity}); }
  // The run removed `name` itself, or put it in place.
  void Forget(const std::string& name);
  // Takes over the files listed in `other`, after those listed here; `other` is left empty.
  void Adopt(CreatedFiles& other) {
    files_.insert(files_.end(), other.files_.begin(), other.files_.end());
    other.files_.clear();
  }
  // Removes every file still listed that is still the file created; failures are
  // ignored, the run is ending anyway.
  void RemoveAll(FileSystem& fileSystem);

 private:
  struct Created {
    std::string Name;
    FileStatus Identity;
  };
  std::vector<Created> files_;
};

// Removes the files still listed when it goes out of scope, however the run ends.
class RemoveCreatedFilesAtExit {
 public:
  RemoveCreatedFilesAtExit(CreatedFiles& files, FileSystem& fileSystem)
      : files_(files), fileSystem_(fileSystem) {}
  RemoveCreatedFilesAtExit(const RemoveCreatedFilesAtExit&) = delete;
  RemoveCreatedFilesAtExit& operator=(const RemoveCreatedFilesAtExit&) = delete;
  ~RemoveCreatedFilesAtExit() { files_.RemoveAll(fileSystem_); }

 private:
  CreatedFiles& files_;
  FileSystem& fileSystem_;
};

// A signal asked the sorter to stop: "The sort was interrupted." on a line of its own,
// then the end of the program with exit code 128 + the signal's number.
[[noreturn]] void EndInterrupted(Console& console, int signal);

// The safe point of a loop: ends the program as above when a signal has come.
inline void StopIfInterrupted(Platform& platform) {
  if (int signal = platform.interrupts.Pending(); signal != 0) EndInterrupted(platform.console, signal);
}

}  // namespace qdx
