// User-given file names: opened exactly as typed and whole, up to the system's own
// limit (a name the system refuses as too long fails where it is opened or looked up,
// with that file's message), shown and compared in upper case.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "text/words.h"

namespace qdx {

// A name as typed and the upper-case form the messages show.
struct UserFileName {
  std::string Typed;  // as given, opened as it is
  std::string Shown;  // in upper case, for messages
};
UserFileName MakeUserFileName(std::string_view argument);

// Whether two names reach one file: the same upper-case full path (the form every name
// is compared in), or one existing file that both reach (through a link, for instance).
bool NamesOneFile(FileSystem& fileSystem, const std::string& first, const std::string& second);

// The entry exists (following links) and is not a directory.
bool FileExists(FileSystem& fileSystem, const std::string& name);
// The entry exists and is a directory.
bool DirectoryExists(FileSystem& fileSystem, const std::string& path);

}  // namespace qdx
