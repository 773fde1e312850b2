/*
 * Builds the two forms of a user-given name and answers questions about names by asking the file
 * system on each call, keeping no state.
 */
#include "phases/file_names.h"

namespace qdx {

UserFileName MakeUserFileName(std::string_view argument) {
  UserFileName name;
  name.Typed = std::string(argument);
  name.Shown = name.Typed;
  return name;
}

bool NamesOneFile(FileSystem& fileSystem, const std::string& first, const std::string& second) {
  // One missing name is enough to fall through to the path comparison.
  if (fileSystem.Query(first) != EntryKind::Missing && fileSystem.Query(second) != EntryKind::Missing) {
    return fileSystem.SameFile(first, second);
  }
  return fileSystem.FullPath(first) == fileSystem.FullPath(second);
}

bool FileExists(FileSystem& fileSystem, const std::string& name) {
  EntryKind kind = fileSystem.Query(name);
  // A directory gives false too, so false does not mean the name is free.
  return kind == EntryKind::RegularFile || kind == EntryKind::Other;
}

bool DirectoryExists(FileSystem& fileSystem, const std::string& path) {
  return fileSystem.Query(path) == EntryKind::Directory;
}

}  // namespace qdx
