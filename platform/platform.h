// The one door to the operating system. Every phase receives a Platform and reaches
// files, the console, the keyboard, the clock, memory and threads only through it; the POSIX
// implementation (posix_platform.h) is built in each program's main, and tests build
// fakes (tests/support/fakes.h) that break exactly one thing.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/file_view.h"
#include "platform/heap.h"
#include "platform/interrupts.h"
#include "platform/task_pool.h"
#include "platform/termination.h"

namespace qdx {

// The system's own error number (errno); 0 is success.
using ErrorCode = int;

// The conditions the programs tell apart by error number.
enum class ErrorClass { None, NotFound, NoFileHandle, DiskFull, Other };
ErrorClass ClassifyError(ErrorCode code);
// The system's own words for an error number ("No such file or directory").
std::string ErrorText(ErrorCode code);

enum class EntryKind { Missing, RegularFile, Directory, Other };

// Which file an open file is, and the size and times by which a change to it is noticed.
// The modification time can be set back (cp -p, rsync -t, touch -d) over new contents of
// the same size; the status-change time cannot, and moves with every write.
struct FileStatus {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint64_t Size = 0;
  int64_t ModifiedSeconds = 0;
  int64_t ModifiedNanoseconds = 0;
  int64_t ChangedSeconds = 0;
  int64_t ChangedNanoseconds = 0;

  bool SameFileAs(const FileStatus& other) const {
    return Device == other.Device && Inode == other.Inode;
  }
  // The same file, of the same size, neither written to nor given other times since
  // `other` was taken.
  bool UnchangedSince(const FileStatus& other) const {
    return SameFileAs(other) && Size == other.Size && ModifiedSeconds == other.ModifiedSeconds &&
           ModifiedNanoseconds == other.ModifiedNanoseconds && ChangedSeconds == other.ChangedSeconds &&
           ChangedNanoseconds == other.ChangedNanoseconds;
  }
};

// A file of bytes. Reads report the count moved; a write either places all its bytes
// or fails (a short write is reported as ENOSPC). Close is reported, never hidden.
class File {
 public:
  virtual ~File() = default;
  virtual ErrorCode Read(void* buffer, size_t count, size_t& moved) = 0;
  virtual ErrorCode ReadAt(uint64_t position, void* buffer, size_t count, size_t& moved) = 0;
  virtual ErrorCode Write(const void* buffer, size_t count) = 0;
  virtual ErrorCode Size(uint64_t& size) = 0;
  virtual ErrorCode Status(FileStatus& status) = 0;
  virtual ErrorCode Close() = 0;  // a second close does nothing and returns 0
  // Maps the file's first `size` bytes for reading into `view`, its pages had at once.
  // A file that cannot be seen so (one of a file system without mappings, a test's
  // fake) returns its error and is read instead.
  virtual ErrorCode View(uint64_t size, FileView& view) {
    (void)size;
    (void)view;
    return ENOTSUP;
  }
  // Tells a file just created that about `size` bytes are to be written to it, so that
  // the system can give it its room at once rather than write by write. Only a hint: if
  // the system cannot, nothing changes. The file's size, as Size and Status give it and
  // as it is left when closed, is still the bytes written.
  virtual void Expect(uint64_t size) { (void)size; }
};

enum class CreateMode {
  Replace,  // create or empty a file; follows links like any ordinary open
  Private,  // replace without following a symbolic link at the name, owner-only
};

// A directory that one run made inside the temporary directory for its own files:
// owner-only, under a name no other run takes (RunDirectoryPrefix + process id + "." +
// number), and held (an flock on its own descriptor) for as long as the object lives,
// by which a later run tells it from the directory of a run that was killed. Giving it
// up removes nothing; Remove does, with the descriptor it holds.
class RunDirectory {
 public:
  virtual ~RunDirectory() = default;
  // Removes every entry in the directory and then the directory itself, needing no new
  // descriptor. The first failure's error number, the rest still tried; 0 when it is gone
  // (or was already removed).
  virtual ErrorCode Remove() = 0;
};

// The names the platform makes for a run's own files, each followed by the process id,
// "." and a number: the run's private directory inside the temporary directory, and the
// output under its temporary name beside the file it replaces.
inline constexpr std::string_view RunDirectoryPrefix = ".QDXRUN.";
inline constexpr std::string_view TemporaryOutputPrefix = ".QDXOUT.";

// A file made under a fresh name beside the file it is to replace.
struct ReplacementFile {
  std::unique_ptr<File> Opened;
  std::string TemporaryName;  // the new file's name, for Rename or Delete
  std::string TargetName;     // what it is to be renamed to: a symbolic link's target
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens a regular file for reading. A directory fails with EISDIR and any other kind
  // (a device, a FIFO, a socket) with EINVAL, at once: every file the programs read must
  // have an end and be readable more than once.
  virtual ErrorCode OpenRead(const std::string& name, std::unique_ptr<File>& file) = 0;
  virtual ErrorCode Create(const std::string& name, CreateMode mode, std::unique_ptr<File>& file) = 0;
  virtual ErrorCode Delete(const std::string& name) = 0;
  // Puts `from` in the place of `to` at once (rename): `to` is either the old file or
  // the new one, never missing or half written.
  virtual ErrorCode Rename(const std::string& from, const std::string& to) = 0;
  // Creates a new file that is to replace `target`: in the directory of the file that
  // `target` reaches (through a symbolic link, its target's), under a name that nothing
  // else uses, with the owner and permissions of the existing file, or those a new file
  // would have. Fails as creating `target` itself would: EISDIR for a directory, EACCES
  // for a file this process may not write. While it is open the new file is held (an
  // flock on its descriptor) and has write permission for its owner alone, which no
  // finished output is given; it takes its final owner and permissions as it is closed.
  // That is how a later run tells an output that a killed run left unfinished.
  virtual ErrorCode CreateReplacement(const std::string& target, ReplacementFile& replacement) = 0;
  // Makes the run's private directory inside `parent` (which ends with "/"): the first
  // name RunDirectoryPrefix + process id + "." + n that no entry uses and that is none of
  // the full paths in `avoid`. `baseName` is the name made, without the parent.
  virtual ErrorCode MakeRunDirectory(const std::string& parent, const std::vector<std::string>& avoid,
                                     std::string& baseName, std::unique_ptr<RunDirectory>& directory) = 0;
  // Removes from `directory` (empty: the current one) what runs that no longer live left
  // there: a private directory with its run files, an output under its temporary name.
  // Only names of exactly those patterns are looked at, and only entries of this user
  // that no live run holds; anything else, and anything that cannot be looked at, is
  // left as it is.
  virtual void RemoveAbandoned(const std::string& directory) = 0;
  // Which file the entry `name` itself is (a symbolic link is not followed), asked by
  // name, with no descriptor.
  virtual ErrorCode Identify(const std::string& name, FileStatus& status) = 0;
  // What the name denotes, following links.
  virtual EntryKind Query(const std::string& name) = 0;
  // The absolute path, made lexically against the current directory.
  virtual std::string FullPath(const std::string& name) = 0;
  // 0 when this process may create files in the directory `path`, else the system's
  // error number (EACCES for permissions, EROFS for a read-only file system).
  virtual ErrorCode WriteAccess(const std::string& path) = 0;
  // True when both names reach one existing file (same device and inode).
  virtual bool SameFile(const std::string& first, const std::string& second) = 0;
  // Bytes available to the user on the file system that holds the directory of
  // `fileName`, or -1 when it cannot be told.
  virtual int64_t FreeSpace(const std::string& fileName) = 0;
  // Raises the number of files this process may hold open at once as far as the system
  // allows (the soft limit up to the hard one). Only a hint: opens still fail with "no
  // free file handle" when the files run out.
  virtual void RaiseOpenFileLimit() = 0;

  // The streams of a filter, each read or written once, in order, with Read or Write
  // alone (a pipe has no positions and no size). OpenStream opens `name` whatever it
  // is but a directory (EISDIR): a FIFO, a device, a regular file. The standard ones
  // are the process's own descriptors 0 and 1, duplicated, so that closing the file
  // reports what closing the stream reports and leaves the descriptor to the process.
  // A stream's Read that a signal cuts returns EINTR, for the reader to try again or stop.
  // A file system that has no streams refuses them with ENOSYS.
  virtual ErrorCode OpenStream(const std::string& /*name*/, std::unique_ptr<File>& /*file*/) { return ENOSYS; }
  virtual ErrorCode OpenStandardInput(std::unique_ptr<File>& /*file*/) { return ENOSYS; }
  virtual ErrorCode OpenStandardOutput(std::unique_ptr<File>& /*file*/) { return ENOSYS; }
  // A name under which standard input opens (OpenRead) as the regular file it is, when
  // it is one and nothing of it has been read yet, so that it can be read in place like
  // a named file; empty otherwise, and then it is read once as a stream.
  virtual std::string StandardInputInPlace() { return {}; }
  // True when standard output is a regular file (a shell's "> file"); false for a pipe,
  // a terminal, a device or a FIFO, and when it cannot be told.
  virtual bool StandardOutputIsRegular() { return false; }
};

struct DateTime {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime Now() = 0;
};

// Keystrokes and typed lines, read from standard input.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // One keystroke without echo; nothing at the end of input.
  virtual std::optional<char> ReadKey() = 0;
  // One line up to "\n" with a "\r" before it dropped; nothing at the end of input.
  virtual std::optional<std::string> ReadLine() = 0;
};

// The processors and the environment of the process.
class Machine {
 public:
  virtual ~Machine() = default;
  // The processors online now, at least 1.
  virtual unsigned OnlineCores() = 0;
  // The bytes of physical memory of the machine, or 0 when the system does not tell.
  virtual uint64_t PhysicalMemory() = 0;
  // The value of the environment variable `name`, or nothing when it is not set.
  virtual std::optional<std::string> Variable(const std::string& name) = 0;
};

// Everything a program may ask of the system.
struct Platform {
  Console& console;
  TextSink& standardOutput;
  Keyboard& keyboard;
  FileSystem& fileSystem;
  Clock& clock;
  Heap& heap;
  Machine& machine;
  Interrupts& interrupts;
  TaskPool& pool;  // every thread of the run
  std::vector<std::string> arguments;  // without the program name
};

}  // namespace qdx
