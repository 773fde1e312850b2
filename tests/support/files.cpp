/*
 * Gives tests real files to work on: a directory under the system's temporary path that lives as
 * long as its object, and free functions that read, probe, rewrite or build text. Write throws on
 * failure, while ReadFile gives an empty string for a file it cannot open, so a test that must
 * tell missing from empty asks PathExists. The rewriting function takes its bytes from ReadFile.
 */
#include "tests/support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qdx::test {

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qdxtest.XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs the writable buffer of pattern.data().
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // A test may have taken rights away from the directory; without them remove_all could not empty
  // it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDirectory::Write(const std::string& name, const std::string& bytes) const {
  std::string full = *this / name;
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

bool RewriteKeepingSizeAndModificationTime(const std::string& name) {
  struct stat before {};
  if (::stat(name.c_str(), &before) != 0) return false;
  std::string text = ReadFile(name);
  // Reversing keeps the size; a text that reads the same backwards would stay unchanged.
  std::reverse(text.begin(), text.end());
  struct stat after {};
  do {
    {
      // Opening for both reading and writing does not truncate, and the block closes the stream
      // before the times are restored.
      std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      if (!out.flush()) return false;
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (::utimensat(AT_FDCWD, name.c_str(), times, 0) != 0 || ::stat(name.c_str(), &after) != 0) return false;
  } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
  return after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool PathExists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string UnixText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace qdx::test
