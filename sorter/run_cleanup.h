// What ends a run early leaves nothing of its own behind: the files this run created
// (the output under its temporary name, and the run files, which live in the run's own
// private directory) are listed here until the run removes them or puts them in place,
// and whatever ends the program first removes those still listed and the private
// directory with all in it, and nothing else.
#pragma once

#include <memory>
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
  // Takes over the files listed in `other`, after those listed here; `other` is left
  // empty. Memory refused for the longer list throws before anything moves, so both
  // lists are then as they were.
  void Adopt(CreatedFiles& other) {
    files_.reserve(files_.size() + other.files_.size());
    for (Created& created : other.files_) files_.push_back(std::move(created));
    other.files_.clear();
  }
  // The run's private directory, held from now on and removed with all in it by
  // RemoveDirectory or RemoveAll. Adopt does not move it.
  void HoldDirectory(std::unique_ptr<RunDirectory> directory) { directory_ = std::move(directory); }
  // Removes the private directory and all in it, and gives it up: 0, or the first
  // failure's error number (the directory is then still held, for RemoveAll to try
  // again; what even that leaves a later run removes).
  ErrorCode RemoveDirectory();
  // Removes every file still listed that is still the file created (told by name, so
  // that no descriptor is needed), then the private directory; failures are ignored,
  // the run is ending anyway.
  void RemoveAll(FileSystem& fileSystem);

 private:
  struct Created {
    std::string Name;
    FileStatus Identity;
  };
  std::vector<Created> files_;
  std::unique_ptr<RunDirectory> directory_;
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

// Something failed after the new output was put in place (closing a file, removing a
// run file or the private directory): the output stands, so this is a warning on a line
// of its own and the run goes on to succeed.
void WarnAfterOutputPlaced(Console& console, ErrorCode code);

// A signal asked the sorter to stop: "The sort was interrupted." on a line of its own,
// then the end of the program with exit code 128 + the signal's number.
[[noreturn]] void EndInterrupted(Console& console, int signal);

// The safe point of a loop: ends the program as above when a signal has come.
inline void StopIfInterrupted(Platform& platform) {
  if (int signal = platform.interrupts.Pending(); signal != 0) EndInterrupted(platform.console, signal);
}

}  // namespace qdx
