// User-given file names: opened exactly as typed (cut to their field), shown and
// compared in upper case.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "text/words.h"

namespace qdx {

constexpr size_t FileNameLength = 79;
constexpr size_t TempDirectoryLength = 67;

// A name as typed (cut to its field) and the upper-case form the messages show.
struct UserFileName {
  std::string Typed;  // as given, opened as it is
  std::string Shown;  // in upper case, for messages
};
UserFileName MakeUserFileName(std::string_view argument, size_t fieldLength = FileNameLength);

// Whether two names reach one file: the same upper-case full path (the form every name
// is compared in), or one existing file that both reach (through a link, for instance).
bool NamesOneFile(FileSystem& fileSystem, const std::string& first, const std::string& second);

// The entry exists (following links) and is not a directory. The name is limited to 79
// characters.
bool FileExists(FileSystem& fileSystem, const std::string& name);
// The entry exists and is a directory. The path is limited to 67 characters.
bool DirectoryExists(FileSystem& fileSystem, const std::string& path);

}  // namespace qdx
