#include "platform/posix_platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <new>
#include <ctime>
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
  return status;
}

class PosixFile : public File {
 public:
  explicit PosixFile(int descriptor) : descriptor_(descriptor) {}
  ~PosixFile() override { Close(); }

  ErrorCode Read(void* buffer, size_t count, size_t& moved) override {
    moved = 0;
    while (true) {
      ssize_t got = ::read(descriptor_, buffer, count);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno;
      moved = static_cast<size_t>(got);
      return 0;
    }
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
      bytes += written;
      count -= static_cast<size_t>(written);
    }
    return 0;
  }

  ErrorCode Size(uint64_t& size) override {
    struct stat info;
    if (::fstat(descriptor_, &info) != 0) return errno;
    size = static_cast<uint64_t>(info.st_size);
    return 0;
  }

  ErrorCode Status(FileStatus& status) override {
    struct stat info;
    if (::fstat(descriptor_, &info) != 0) return errno;
    status = StatusOf(info);
    return 0;
  }

  ErrorCode Close() override {
    if (descriptor_ < 0) return 0;
    int result = ::close(descriptor_);
    descriptor_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int descriptor_;
};

std::string CurrentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  return buffer.data();
}

}  // namespace

ErrorCode PosixFileSystem::OpenRead(const std::string& name, std::unique_ptr<File>& file) {
  // Non-blocking, so that a FIFO put at the name does not hold the open until a writer
  // comes; it is refused below like every other file that is not regular. For a
  // regular file the flag changes nothing.
  int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return errno;
  struct stat info;
  ErrorCode refusal = 0;
  if (::fstat(descriptor, &info) != 0) {
    refusal = errno;
  } else if (S_ISDIR(info.st_mode)) {
    refusal = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = EINVAL;
  }
  if (refusal != 0) {
    ::close(descriptor);
    return refusal;
  }
  file = std::make_unique<PosixFile>(descriptor);
  return 0;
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

// The owner, group and permissions of the file replaced, as far as this process may
// give them; a group or owner it may not give stays its own.
void TakeAttributes(int descriptor, const struct stat& replaced) {
  if (::fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0) {
    (void)::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid);
  }
  (void)::fchmod(descriptor, replaced.st_mode & 07777);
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
  const std::string prefix = DirectoryPrefix(name) + ".QDXOUT." + std::to_string(::getpid()) + ".";
  for (int attempt = 0;; ++attempt) {
    std::string temporary = prefix + std::to_string(attempt);
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            exists ? 0600 : 0666);
    if (descriptor < 0 && errno == EEXIST && attempt < 100) continue;
    if (descriptor < 0) return errno;
    if (exists) TakeAttributes(descriptor, info);
    replacement.Opened = std::make_unique<PosixFile>(descriptor);
    replacement.TemporaryName = temporary;
    return 0;
  }
}

namespace {

class PosixFileLock : public FileLock {
 public:
  PosixFileLock(int descriptor, std::string name, bool created)
      : descriptor_(descriptor), name_(std::move(name)), created_(created) {}
  // Removed while still held, so that no other run takes a lock on a file going away
  // unnoticed (it finds another file at the name, below).
  ~PosixFileLock() override {
    if (created_) ::unlink(name_.c_str());
    ::close(descriptor_);
  }

 private:
  int descriptor_;
  std::string name_;
  bool created_;
};

// Opens the lock file, creating it when missing; -1 with errno on failure.
int OpenLockFile(const std::string& name, bool& created) {
  created = true;
  int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor >= 0 || errno != EEXIST) return descriptor;
  created = false;
  return ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

ErrorCode PosixFileSystem::Lock(const std::string& name, std::unique_ptr<FileLock>& lock) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool created = false;
    int descriptor = OpenLockFile(name, created);
    if (descriptor < 0 && errno == ENOENT) continue;  // removed by its holder meanwhile
    if (descriptor < 0) return errno;
    struct stat held, now;
    ErrorCode code = 0;
    if (::fstat(descriptor, &held) != 0) code = errno;
    else if (!S_ISREG(held.st_mode)) code = EINVAL;
    else if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) code = errno;
    if (code != 0) {
      ::close(descriptor);
      return code == EAGAIN ? EWOULDBLOCK : code;
    }
    // The holder before may have removed the file between the open and the lock.
    if (::stat(name.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      lock = std::make_unique<PosixFileLock>(descriptor, name, created);
      return 0;
    }
    ::close(descriptor);
  }
  return EWOULDBLOCK;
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

// Enough for the threads' malloc to rarely wait on one another.
constexpr int MallocArenas = 4;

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
#ifdef M_ARENA_MAX
  // Each malloc arena reserves tens of MiB of address space; with one for every thread
  // a limit on the address space (ulimit -v) would be met by more threads sooner.
  (void)::mallopt(M_ARENA_MAX, MallocArenas);
#endif
}

namespace {

class PosixThread : public StartedThread {
 public:
  ~PosixThread() override {
    if (started_) (void)::pthread_join(id_, nullptr);
  }
  pthread_t* Id() { return &id_; }
  void Started() { started_ = true; }

 private:
  pthread_t id_{};
  bool started_ = false;
};

void* RunThreadBody(void* body) {
  std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return nullptr;
}

}  // namespace

std::unique_ptr<StartedThread> PosixThreadStarter::Start(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  auto started = std::make_unique<PosixThread>();
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return nullptr;
  (void)::pthread_attr_setstacksize(&attributes, ThreadStackBytes);
  const int code = ::pthread_create(started->Id(), &attributes, RunThreadBody, owned.get());
  (void)::pthread_attr_destroy(&attributes);
  if (code != 0) return nullptr;  // EAGAIN: a process limit, or no memory for the stack
  owned.release();
  started->Started();
  return started;
}

unsigned PosixMachine::OnlineCores() {
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<unsigned>(cores) : 1;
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

int RunOnPosixPlatform(int argc, char** argv, const std::function<void(Platform&)>& program) {
  ::signal(SIGPIPE, SIG_IGN);  // as the platform does, for the report below too
  std::unique_ptr<PosixPlatform> platform;
  try {
    platform = std::make_unique<PosixPlatform>(argc, argv);
  } catch (const std::bad_alloc&) {
    // Only the heap's one large block is refused at this point; a console of its own
    // needs a few bytes, which a process that got this far still has.
    DescriptorSink errorSink(2);
    Console console(errorSink);
    return RunProgram(console, [&] {
      RuntimeError(console, RuntimeErrorNumber::HeapOverflow, "AllocateHeap");
    });
  }
  return RunProgram(platform->Get().console, [&] { program(platform->Get()); });
}

}  // namespace qdx
