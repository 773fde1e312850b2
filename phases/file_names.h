// User-given file names: opened exactly as typed and whole, up to the system's own
// limit (a name the system refuses as too long fails where it is opened or looked up,
// with that file's message), and shown as typed too: on a file system that tells the
// letter cases apart, a name shown in capitals would name another file. They are
// compared as the file system sees them, so names differing only in letter case are
// different files.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "text/words.h"

namespace qdx {

// The advice shown when a file could not be opened for want of a free file handle.
constexpr std::string_view TooManyFilesAdvice =
    "Too many files open simultaneously!  Change CONFIG.SYS to specify FILES=20.";

// A name as typed and the form the messages show, which is the same name: a message
// names the file as the user wrote it.
struct UserFileName {
  std::string Typed;  // as given, opened as it is
  std::string Shown;  // as typed, for messages
};
UserFileName MakeUserFileName(std::string_view argument);

// Whether two names reach one file: when both exist, the same file (device and inode,
// so a link counts and a name differing only in letter case does not); otherwise the
// same full path, compared as typed, since a name that does not exist yet can only be
// told by where it points.
bool NamesOneFile(FileSystem& fileSystem, const std::string& first, const std::string& second);

// The entry exists (following links) and is not a directory.
bool FileExists(FileSystem& fileSystem, const std::string& name);
// The entry exists and is a directory.
bool DirectoryExists(FileSystem& fileSystem, const std::string& path);

}  // namespace qdx
