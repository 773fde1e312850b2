// Scratch files for tests: a fresh directory per test, removed afterwards.
#pragma once

#include <string>
#include <vector>

namespace qdx::test {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // The full name of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to `name` in the directory and returns its full name.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
// Writes new contents of the same size into the file `name` and puts its old access and
// modification times back, as cp -p, rsync -t or touch -d leave a file: only its
// status-change time tells. The clock that stamps it may be coarse, so the change is
// made again until the stamp has moved. False when a step fails.
bool RewriteKeepingSizeAndModificationTime(const std::string& name);
bool PathExists(const std::string& path);
// Lines joined with CR LF, each line ended: DosText({"a", "b"}) is "a\r\nb\r\n".
std::string DosText(const std::vector<std::string>& lines);
// Lines joined with LF, each line ended: UnixText({"a", "b"}) is "a\nb\n".
std::string UnixText(const std::vector<std::string>& lines);

}  // namespace qdx::test
