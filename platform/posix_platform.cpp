#include "platform/posix_platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <dirent.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <new>
#include <ctime>
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace qdx {

ErrorClass ClassifyError(ErrorCode code) {
  switch (code) {
    case 0: return ErrorClass::None;
    case ENOENT:
    case ENOTDIR: return ErrorClass::NotFound;
    case EMFILE:
    case ENFILE: return ErrorClass::NoFileHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ErrorClass::DiskFull;
    default: return ErrorClass::Other;
  }
}

std::string ErrorText(ErrorCode code) {
  char buffer[256];
  // The GNU strerror_r returns its text, which may or may not be in the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : "Error " + std::to_string(code);
}

DescriptorSink::DescriptorSink(int descriptor)
    : descriptor_(descriptor), terminal_(isatty(descriptor) == 1) {}

int DescriptorSink::Write(std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t written = ::write(descriptor_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return 0;
}

namespace {

FileStatus StatusOf(const struct stat& info) {
  FileStatus status;
  status.Device = static_cast<uint64_t>(info.st_dev);
  status.Inode = static_cast<uint64_t>(info.st_ino);
  status.Size = static_cast<uint64_t>(info.st_size);
  status.ModifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  status.ModifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  status.ChangedSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
  status.ChangedNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
  return status;
}

// What a replacement file is given as it is closed: the owner and permissions of the
// file it replaces, or those a new file would have.
struct FinalAttributes {
  bool TakeOwner = false;
  uid_t Owner = 0;
  gid_t Group = 0;
  mode_t Mode = 0;
};

class PosixFile : public File {
 public:
  explicit PosixFile(int descriptor, std::optional<FinalAttributes> final = std::nullopt)
      : descriptor_(descriptor), final_(final) {}
  // A stream's reads may wait for ever (a pipe, a terminal): a read cut by a signal
  // returns EINTR, so that the reader can tell whether the program is to stop.
  static std::unique_ptr<PosixFile> Stream(int descriptor) {
    auto file = std::make_unique<PosixFile>(descriptor);
    file->retryInterrupted_ = false;
    return file;
  }
  ~PosixFile() override { Close(); }

  ErrorCode Read(void* buffer, size_t count, size_t& moved) override {
    moved = 0;
    while (true) {
      ssize_t got = ::read(descriptor_, buffer, count);
      if (got < 0 && errno == EINTR && retryInterrupted_) continue;
      if (got < 0) return errno;
      moved = static_cast<size_t>(got);
      return 0;
    }
  }

  ErrorCode View(uint64_t size, FileView& view) override {
    if (size == 0 || size > SIZE_MAX) return EINVAL;
    void* data = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor_, 0);
    if (data == MAP_FAILED) return errno;
    // A file already shorter than asked is refused, as a read of it would come up short;
    // one cut later reads zeros under the guard.
    struct stat now {};
    if (::fstat(descriptor_, &now) != 0 || static_cast<uint64_t>(now.st_size) < size ||
        !view.Guard(static_cast<const char*>(data), static_cast<size_t>(size))) {
      ::munmap(data, static_cast<size_t>(size));
      return EBUSY;
    }
    return 0;
  }

  ErrorCode ReadAt(uint64_t position, void* buffer, size_t count, size_t& moved) override {
    moved = 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (moved < count) {
      ssize_t got = ::pread(descriptor_, bytes + moved, count - moved,
                            static_cast<off_t>(position + moved));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      if (got == 0) break;
      moved += static_cast<size_t>(got);
    }
    return 0;
  }

  ErrorCode Write(const void* buffer, size_t count) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
      ssize_t written = ::write(descriptor_, bytes, count);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return errno;
      if (written == 0) return ENOSPC;
      written_ += static_cast<uint64_t>(written);
      bytes += written;
      count -= static_cast<size_t>(written);
    }
    return 0;
  }

  // The room is given with the size, which keeps each write within the file's size:
  // such a write need not record a new size, which costs more than the room itself.
  void Expect(uint64_t size) override {
    if (written_ != 0 || reserved_ != 0 || size == 0 || size > static_cast<uint64_t>(INT64_MAX)) return;
    if (::fallocate(descriptor_, 0, 0, static_cast<off_t>(size)) == 0) {
      reserved_ = size;
    } else {
      // Room given in part before a refusal goes again.
      (void)::ftruncate(descriptor_, 0);
    }
  }

  ErrorCode Size(uint64_t& size) override {
    struct stat info;
    if (::fstat(descriptor_, &info) != 0) return errno;
    size = WrittenSize(info);
    return 0;
  }

  ErrorCode Status(FileStatus& status) override {
    struct stat info;
    if (::fstat(descriptor_, &info) != 0) return errno;
    status = StatusOf(info);
    status.Size = WrittenSize(info);
    return 0;
  }

  ErrorCode Close() override {
    if (descriptor_ < 0) return 0;
    // Room given and not written goes, so that the file holds only what was written.
    if (reserved_ > written_ && ::ftruncate(descriptor_, static_cast<off_t>(written_)) != 0) {
      const ErrorCode code = errno;
      (void)::close(descriptor_);
      descriptor_ = -1;
      return code;
    }
    if (final_) GiveFinalAttributes();
    int result = ::close(descriptor_);
    descriptor_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  // As far as this process may give them; an owner or group it may not give stays its
  // own. Failures are not reported: the file is whole, only its attributes differ.
  void GiveFinalAttributes() {
    if (final_->TakeOwner && ::fchown(descriptor_, final_->Owner, final_->Group) != 0) {
      (void)::fchown(descriptor_, static_cast<uid_t>(-1), final_->Group);
    }
    (void)::fchmod(descriptor_, final_->Mode);
  }

  uint64_t WrittenSize(const struct stat& info) const {
    const auto size = static_cast<uint64_t>(info.st_size);
    return reserved_ > written_ && size == reserved_ ? written_ : size;
  }

  int descriptor_;
  std::optional<FinalAttributes> final_;
  bool retryInterrupted_ = true;
  uint64_t written_ = 0;   // the bytes this descriptor's writes placed
  uint64_t reserved_ = 0;  // the size Expect gave the file, when it could
};

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

}  // namespace

namespace {

// Opens `name` for reading with `flags`: a directory is refused, and so, when
// `regularOnly`, is every other file that is not regular.
ErrorCode OpenChecked(const std::string& name, int flags, bool regularOnly, int& descriptor) {
  descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (descriptor < 0) return errno;
  struct stat info;
  ErrorCode refusal = 0;
  if (::fstat(descriptor, &info) != 0) {
    refusal = errno;
  } else if (S_ISDIR(info.st_mode)) {
    refusal = EISDIR;
  } else if (regularOnly && !S_ISREG(info.st_mode)) {
    refusal = EINVAL;
  }
  if (refusal != 0) ::close(descriptor);
  return refusal;
}

}  // namespace

ErrorCode PosixFileSystem::OpenRead(const std::string& name, std::unique_ptr<File>& file) {
  // Non-blocking, so that a FIFO put at the name does not hold the open until a writer
  // comes; it is refused like every other file that is not regular. For a regular file
  // the flag changes nothing.
  int descriptor = -1;
  if (ErrorCode code = OpenChecked(name, O_NONBLOCK, true, descriptor); code != 0) return code;
  file = std::make_unique<PosixFile>(descriptor);
  return 0;
}

ErrorCode PosixFileSystem::OpenStream(const std::string& name, std::unique_ptr<File>& file) {
  int descriptor = -1;
  if (ErrorCode code = OpenChecked(name, 0, false, descriptor); code != 0) return code;
  file = PosixFile::Stream(descriptor);
  return 0;
}

namespace {

ErrorCode OpenDuplicate(int standard, std::unique_ptr<File>& file) {
  int descriptor = ::fcntl(standard, F_DUPFD_CLOEXEC, 3);
  if (descriptor < 0) return errno;
  file = PosixFile::Stream(descriptor);
  return 0;
}

}  // namespace

ErrorCode PosixFileSystem::OpenStandardInput(std::unique_ptr<File>& file) { return OpenDuplicate(0, file); }
ErrorCode PosixFileSystem::OpenStandardOutput(std::unique_ptr<File>& file) { return OpenDuplicate(1, file); }

// The system's name of the process's descriptor 0 opens the file anew, at its start:
// right only for a regular file whose offset is still there, and only when the name
// reaches that very file.
std::string PosixFileSystem::StandardInputInPlace() {
  static constexpr const char* Name = "/dev/fd/0";
  struct stat input, named;
  if (::fstat(0, &input) != 0 || !S_ISREG(input.st_mode) || ::lseek(0, 0, SEEK_CUR) != 0) return {};
  if (::stat(Name, &named) != 0 || named.st_dev != input.st_dev || named.st_ino != input.st_ino) return {};
  return Name;
}

bool PosixFileSystem::StandardOutputIsRegular() {
  struct stat output;
  return ::fstat(1, &output) == 0 && S_ISREG(output.st_mode);
}

ErrorCode PosixFileSystem::Create(const std::string& name, CreateMode mode,
                                  std::unique_ptr<File>& file) {
  int descriptor = -1;
  if (mode == CreateMode::Private) {
    // Never write through whatever stands at the name: a symbolic link, or a hard link
    // to somebody's file, is removed, not followed or emptied, and the file is created
    // afresh, readable by its owner only. O_EXCL refuses a name that reappears meanwhile.
    struct stat info;
    if (::lstat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      if (::unlink(name.c_str()) != 0) return errno;
    }
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } else {
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (descriptor < 0) return errno;
  file = std::make_unique<PosixFile>(descriptor);
  return 0;
}

ErrorCode PosixFileSystem::Delete(const std::string& name) {
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

ErrorCode PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

namespace {

// The name that replacing `target` writes: a symbolic link's target, so that the link
// stays and the file it reaches is replaced.
ErrorCode ReplacedName(const std::string& target, std::string& replaced) {
  replaced = target;
  struct stat link;
  if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return 0;
  char* resolved = ::realpath(target.c_str(), nullptr);
  if (resolved == nullptr) return errno;
  replaced = resolved;
  ::free(resolved);
  return 0;
}

std::string DirectoryPrefix(const std::string& name) {
  size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The permissions of an output while it is written: write for its owner alone, which
// no finished output is given, so that a later run knows one a killed run left.
constexpr mode_t UnfinishedOutputMode = 0200;
// The permissions of a run's private directory: its owner's alone, and the sticky bit,
// which marks it as a run's directory as the name alone would not.
constexpr mode_t RunDirectoryMode = 01700;

// The process's file creation mask, read once, while one thread runs.
mode_t CreationMask() {
  static const mode_t mask = [] {
    mode_t found = ::umask(0);
    ::umask(found);
    return found;
  }();
  return mask;
}

bool IsNumber(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// `prefix` + a process id + "." + a number, as this system writes them.
bool IsRunName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  size_t dot = name.find('.');
  return dot != std::string_view::npos && IsNumber(name.substr(0, dot)) && IsNumber(name.substr(dot + 1));
}

// The run files the sorter keeps in its private directory.
bool IsRunFileName(std::string_view name) {
  for (std::string_view prefix : {std::string_view("QDXSPILL."), std::string_view("QDXMERGE.")}) {
    if (name.starts_with(prefix) && IsNumber(name.substr(prefix.size()))) return true;
  }
  return false;
}

struct DirectoryEntry64 {
  ino64_t Inode;
  off64_t Offset;
  unsigned short Length;
  unsigned char Type;
  char Name[];
};

// Removes the entries that `wanted` accepts from the directory open as `descriptor`,
// read through that descriptor itself, so that no other is needed. Removing entries
// while reading may move the others: it is read again until a reading removes nothing.
// The first failure's error number.
template <typename Wanted>
ErrorCode RemoveEntries(int descriptor, Wanted wanted) {
  ErrorCode first = 0;
  alignas(8) char buffer[4096];
  for (int round = 0; round < 1000; ++round) {
    if (::lseek(descriptor, 0, SEEK_SET) < 0) return first != 0 ? first : errno;
    bool removed = false;
    while (true) {
      long got = ::syscall(SYS_getdents64, descriptor, buffer, sizeof buffer);
      if (got < 0) return first != 0 ? first : errno;
      if (got == 0) break;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const DirectoryEntry64*>(buffer + at);
        at += entry->Length;
        std::string_view name(entry->Name);
        if (name == "." || name == ".." || !wanted(name)) continue;
        if (::unlinkat(descriptor, entry->Name, 0) == 0) {
          removed = true;
        } else if (first == 0) {
          first = errno;
        }
      }
    }
    if (!removed) break;
  }
  return first;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the directory `path` if it is still the one open as `descriptor`; 0 when it is
// gone or another entry stands at the name (not this run's to remove).
ErrorCode RemoveHeldDirectory(const std::string& path, int descriptor) {
  struct stat held, found;
  if (::fstat(descriptor, &held) != 0) return errno;
  if (::lstat(path.c_str(), &found) != 0) return errno == ENOENT ? 0 : errno;
  if (!SameEntry(held, found)) return 0;
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

class PosixRunDirectory : public RunDirectory {
 public:
  PosixRunDirectory(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  ~PosixRunDirectory() override { ::close(descriptor_); }

  ErrorCode Remove() override {
    if (removed_) return 0;
    // Everything in it is the run's: nobody else may make an entry in it.
    ErrorCode code = RemoveEntries(descriptor_, [](std::string_view) { return true; });
    ErrorCode gone = RemoveHeldDirectory(path_, descriptor_);
    if (gone == 0) removed_ = true;
    return code != 0 ? code : gone;
  }

 private:
  int descriptor_;
  std::string path_;
  bool removed_ = false;
};

// Opens `path`, found by lstat as `found`, and takes its lock when nobody holds it:
// the descriptor, or -1 when the entry is another by now, cannot be opened, or is held.
int TakeAbandoned(const std::string& path, const struct stat& found, int flags) {
  int descriptor = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return -1;
  struct stat opened;
  if (::fstat(descriptor, &opened) != 0 || !SameEntry(opened, found) ||
      ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// A private directory of a run that no longer holds it: its run files and then the
// directory go. A run making its directory may meet this before it holds it; the
// directory is empty then, and that run finds it gone and makes another.
void RemoveAbandonedRunDirectory(const std::string& path) {
  struct stat found;
  if (::lstat(path.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != ::geteuid() ||
      (found.st_mode & 07777) != RunDirectoryMode) {
    return;
  }
  int descriptor = TakeAbandoned(path, found, O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return;
  (void)RemoveEntries(descriptor, IsRunFileName);
  (void)RemoveHeldDirectory(path, descriptor);  // fails, as it should, if anything else is in it
  ::close(descriptor);
}

// An output a killed run left under its temporary name.
void RemoveAbandonedOutput(const std::string& path) {
  struct stat found;
  if (::lstat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode) || found.st_uid != ::geteuid() ||
      (found.st_mode & 07777) != UnfinishedOutputMode) {
    return;
  }
  int descriptor = TakeAbandoned(path, found, O_WRONLY);
  if (descriptor < 0) return;
  struct stat now;
  if (::lstat(path.c_str(), &now) == 0 && SameEntry(now, found)) (void)::unlink(path.c_str());
  ::close(descriptor);
}

}  // namespace

ErrorCode PosixFileSystem::CreateReplacement(const std::string& target, ReplacementFile& replacement) {
  ErrorCode code = ReplacedName(target, replacement.TargetName);
  if (code != 0) return code;
  const std::string& name = replacement.TargetName;
  struct stat info;
  const bool exists = ::stat(name.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && S_ISDIR(info.st_mode)) return EISDIR;
  // The file is replaced, not written, so its own permissions would not be asked: a
  // file the user may not write is refused as its creation would be.
  if (exists && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  FinalAttributes final;
  if (exists) {
    final = FinalAttributes{true, info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
  } else {
    final.Mode = 0666 & ~CreationMask();
  }
  const std::string prefix =
      DirectoryPrefix(name) + std::string(TemporaryOutputPrefix) + std::to_string(::getpid()) + ".";
  for (int attempt = 0;; ++attempt) {
    std::string temporary = prefix + std::to_string(attempt);
    if (temporary == name) continue;  // an output named like its own temporary file
    // Made with no permissions, which no later run takes for an unfinished output, and
    // given their mark only once it is held: another run's sweep can never find it
    // marked and not held, and remove it under this run. A lock that cannot be had (on
    // a file system without locks) only leaves the file unknown to a later run if this
    // one is killed.
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    if (descriptor < 0 && errno == EEXIST && attempt < 100) continue;
    if (descriptor < 0) return errno;
    (void)::flock(descriptor, LOCK_EX | LOCK_NB);
    (void)::fchmod(descriptor, UnfinishedOutputMode);
    replacement.Opened = std::make_unique<PosixFile>(descriptor, final);
    replacement.TemporaryName = temporary;
    return 0;
  }
}

ErrorCode PosixFileSystem::MakeRunDirectory(const std::string& parent, const std::vector<std::string>& avoid,
                                            std::string& baseName, std::unique_ptr<RunDirectory>& directory) {
  const std::string prefix = std::string(RunDirectoryPrefix) + std::to_string(::getpid()) + ".";
  for (int number = 0; number < 1000; ++number) {
    std::string base = prefix + std::to_string(number);
    std::string path = parent + base;
    const std::string full = FullPath(path);
    if (std::find(avoid.begin(), avoid.end(), full) != avoid.end()) continue;
    // Marked as a run's (RunDirectoryMode) only once it is held, as the output is.
    if (::mkdir(path.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
      ErrorCode code = errno;
      (void)::rmdir(path.c_str());
      return code;
    }
    // Held by another: a run that took it, still empty, for one a killed run left, and
    // removes it. Without locks in the file system the run goes on, unknown to a later
    // run if it is killed.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(descriptor);
      continue;
    }
    struct stat held, found;
    if (::fstat(descriptor, &held) != 0 || ::lstat(path.c_str(), &found) != 0 || !SameEntry(held, found)) {
      ::close(descriptor);  // removed before the lock was taken
      continue;
    }
    (void)::fchmod(descriptor, RunDirectoryMode);
    baseName = base;
    directory = std::make_unique<PosixRunDirectory>(descriptor, path);
    return 0;
  }
  return EEXIST;
}

void PosixFileSystem::RemoveAbandoned(const std::string& directory) {
  std::string path = directory.empty() ? std::string("./") : directory;
  if (!path.ends_with('/')) path += '/';
  std::vector<std::string> found;
  if (DIR* listing = ::opendir(path.c_str())) {
    while (const struct dirent* entry = ::readdir(listing)) {
      std::string_view name(entry->d_name);
      if (IsRunName(name, RunDirectoryPrefix) || IsRunName(name, TemporaryOutputPrefix)) {
        found.emplace_back(name);
      }
    }
    ::closedir(listing);
  }
  for (const std::string& name : found) {
    if (name.starts_with(RunDirectoryPrefix)) {
      RemoveAbandonedRunDirectory(path + name);
    } else {
      RemoveAbandonedOutput(path + name);
    }
  }
}

ErrorCode PosixFileSystem::Identify(const std::string& name, FileStatus& status) {
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) return errno;
  status = StatusOf(info);
  return 0;
}

EntryKind PosixFileSystem::Query(const std::string& name) {
  struct stat info;
  if (name.empty() || ::stat(name.c_str(), &info) != 0) return EntryKind::Missing;
  if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
  if (S_ISREG(info.st_mode)) return EntryKind::RegularFile;
  return EntryKind::Other;
}

std::string LexicalFullPath(const std::string& name, const std::string& currentDirectory) {
  std::string joined = (!name.empty() && name[0] == '/') ? name : currentDirectory + "/" + name;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string part = joined.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

std::string PosixFileSystem::FullPath(const std::string& name) {
  return LexicalFullPath(name, CurrentDirectory());
}

ErrorCode PosixFileSystem::WriteAccess(const std::string& path) {
  // The effective ids decide, as they will when a file is created there.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool PosixFileSystem::SameFile(const std::string& first, const std::string& second) {
  struct stat a, b;
  if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int64_t PosixFileSystem::FreeSpace(const std::string& fileName) {
  // The file itself when it exists, so that a link is measured where its file lies.
  struct statvfs info;
  if (::statvfs(fileName.c_str(), &info) == 0) {
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
  }
  std::string full = FullPath(fileName);
  size_t slash = full.find_last_of('/');
  std::string directory = slash == 0 || slash == std::string::npos ? std::string("/") : full.substr(0, slash);
  if (::statvfs(directory.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

DateTime PosixClock::Now() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  DateTime result;
  result.Year = local.tm_year + 1900;
  result.Month = local.tm_mon + 1;
  result.Day = local.tm_mday;
  result.Hour = local.tm_hour;
  result.Minute = local.tm_min;
  result.Second = local.tm_sec;
  result.Hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return result;
}

bool PosixKeyboard::Retry(ssize_t got) const {
  return got < 0 && errno == EINTR && interrupts_.Pending() == 0;
}

std::optional<char> PosixKeyboard::ReadKey() {
  struct termios saved;
  bool terminal = ::isatty(0) == 1 && ::tcgetattr(0, &saved) == 0;
  if (terminal) {
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSANOW, &raw);
  }
  char key = 0;
  ssize_t got;
  do {
    got = ::read(0, &key, 1);
  } while (Retry(got));
  if (terminal) ::tcsetattr(0, TCSANOW, &saved);
  if (got != 1) return std::nullopt;
  return key;
}

std::optional<std::string> PosixKeyboard::ReadLine() {
  std::string line;
  bool any = false;
  while (true) {
    char c = 0;
    ssize_t got = ::read(0, &c, 1);
    if (Retry(got)) continue;
    if (got != 1) break;
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line.push_back(c);
  }
  if (!any || interrupts_.Pending() != 0) return std::nullopt;
  return line;
}

namespace {

PosixInterrupts* WatchedInterrupts = nullptr;

}  // namespace

void PosixInterrupts::Handle(int signal) {
  if (WatchedInterrupts != nullptr) WatchedInterrupts->Record(signal);
}

void PosixInterrupts::Watch() {
  WatchedInterrupts = this;
  struct sigaction action {};
  action.sa_handler = Handle;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

PosixPlatform::PosixPlatform(int argc, char** argv)
    : platform_{console_, outputSink_, keyboard_, fileSystem_, clock_, heap_, machine_, interrupts_, pool_,
                std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)} {
  // A console or report that can no longer be written is a failed write (EPIPE) that
  // the run-time error report turns into the exit code, not a silent death by signal.
  ::signal(SIGPIPE, SIG_IGN);
}

// Asked once: the count is read from the system's files, and the pool asks for it at
// every step of a run.
unsigned PosixMachine::OnlineCores() {
  if (onlineCores_ == 0) {
    long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    onlineCores_ = cores > 0 ? static_cast<unsigned>(cores) : 1;
  }
  return onlineCores_;
}

uint64_t PosixMachine::PhysicalMemory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

std::optional<std::string> PosixMachine::Variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void PosixFileSystem::RaiseOpenFileLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // A refusal leaves the limit as it was; the merge then finds out by its opens.
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace qdx

namespace qdx {

[[noreturn]] void RunOnPosixPlatform(int argc, char** argv, const std::function<void(Platform&)>& program) {
  ::signal(SIGPIPE, SIG_IGN);  // as the platform does, for the report below too
  std::unique_ptr<PosixPlatform> platform;
  try {
    platform = std::make_unique<PosixPlatform>(argc, argv);
  } catch (const std::bad_alloc&) {
    // Only the heap's one large block is refused at this point; a console of its own
    // needs a few bytes, which a process that got this far still has.
    DescriptorSink errorSink(2);
    Console console(errorSink);
    std::exit(RunProgram(console, [&] {
      RuntimeError(console, RuntimeErrorNumber::HeapOverflow, "AllocateHeap");
    }));
  }
  const int code = RunProgram(platform->Get().console, [&] { program(platform->Get()); });
  // The pool's threads and the memory go with the process: joining each thread and
  // handing back memory the system is about to take back would only delay the end.
  std::exit(code);
}

}  // namespace qdx
