// The real platform on a POSIX system: console on standard error, the report on
// standard output, keys from standard input, the system's files and clock, and the
// fixed heap. Built only in each program's main and in the tests of this layer.
#pragma once

#include <functional>
#include <memory>
#include <sys/types.h>

#include "platform/platform.h"

namespace qdx {

// A sink on a file descriptor (1 or 2).
class DescriptorSink : public TextSink {
 public:
  explicit DescriptorSink(int descriptor);
  int Write(std::string_view bytes) override;
  bool IsTerminal() const override { return terminal_; }

 private:
  int descriptor_;
  bool terminal_;
};

class PosixFileSystem : public FileSystem {
 public:
  ErrorCode OpenRead(const std::string& name, std::unique_ptr<File>& file) override;
  ErrorCode Create(const std::string& name, CreateMode mode, std::unique_ptr<File>& file) override;
  ErrorCode Delete(const std::string& name) override;
  ErrorCode Rename(const std::string& from, const std::string& to) override;
  ErrorCode CreateReplacement(const std::string& target, ReplacementFile& replacement) override;
  ErrorCode MakeRunDirectory(const std::string& parent, const std::vector<std::string>& avoid,
                             std::string& baseName, std::unique_ptr<RunDirectory>& directory) override;
  void RemoveAbandoned(const std::string& directory) override;
  ErrorCode Identify(const std::string& name, FileStatus& status) override;
  EntryKind Query(const std::string& name) override;
  std::string FullPath(const std::string& name) override;
  ErrorCode WriteAccess(const std::string& path) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  int64_t FreeSpace(const std::string& fileName) override;
  void RaiseOpenFileLimit() override;
  ErrorCode OpenStream(const std::string& name, std::unique_ptr<File>& file) override;
  ErrorCode OpenStandardInput(std::unique_ptr<File>& file) override;
  ErrorCode OpenStandardOutput(std::unique_ptr<File>& file) override;
  std::string StandardInputInPlace() override;
  bool StandardOutputIsRegular() override;
};

class PosixClock : public Clock {
 public:
  DateTime Now() override;
};

class PosixMachine : public Machine {
 public:
  unsigned OnlineCores() override;
  uint64_t PhysicalMemory() override;
  std::optional<std::string> Variable(const std::string& name) override;

 private:
  unsigned onlineCores_ = 0;
};

// SIGINT, SIGTERM and SIGHUP recorded by a handler, once watched. A signal that the
// program was started with ignored (as by nohup) stays ignored. The handler is set
// without SA_RESTART, so that a read of the keyboard returns when a signal comes.
class PosixInterrupts : public Interrupts {
 public:
  void Watch() override;

 private:
  static void Handle(int signal);
};

// Keys and lines from standard input. On a terminal a key is read in non-canonical
// mode without echo, and the terminal's modes are restored before the read returns,
// also when a signal ends it: then nothing is returned.
class PosixKeyboard : public Keyboard {
 public:
  explicit PosixKeyboard(const Interrupts& interrupts) : interrupts_(interrupts) {}
  std::optional<char> ReadKey() override;
  std::optional<std::string> ReadLine() override;

 private:
  // A read cut by a signal is retried unless the signal asks the program to stop.
  bool Retry(ssize_t got) const;

  const Interrupts& interrupts_;
};

// Owns the real implementations and hands them out as one Platform.
class PosixPlatform {
 public:
  PosixPlatform(int argc, char** argv);
  Platform& Get() { return platform_; }

 private:
  DescriptorSink errorSink_{2};
  DescriptorSink outputSink_{1};
  Console console_{errorSink_};
  PosixInterrupts interrupts_;
  PosixKeyboard keyboard_{interrupts_};
  PosixFileSystem fileSystem_;
  PosixClock clock_;
  Heap heap_;
  PosixMachine machine_;
  SystemThreadStarter threadStarter_;
  TaskPool pool_{threadStarter_, [this] { return WorkerThreads(machine_); }};
  Platform platform_;
};

// The whole of a program's main: builds the real platform, runs `program` on it
// (RunProgram) and ends the process with the exit code, leaving the platform standing. The platform's heap is taken from the system
// first of all; when the system refuses it, that is run-time error 203 at AllocateHeap,
// reported on standard error like any other, not a crash.
[[noreturn]] void RunOnPosixPlatform(int argc, char** argv, const std::function<void(Platform&)>& program);

// The lexical absolute form of `name` against `currentDirectory`: ".", ".." and
// repeated "/" resolved without asking the file system.
std::string LexicalFullPath(const std::string& name, const std::string& currentDirectory);

}  // namespace qdx
