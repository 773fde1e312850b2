// The real platform on a POSIX system: console on standard error, the report on
// standard output, keys from standard input, the system's files and clock, and the
// fixed heap. Built only in each program's main and in the tests of this layer.
#pragma once

#include <functional>
#include <memory>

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
  EntryKind Query(const std::string& name) override;
  std::string FullPath(const std::string& name) override;
  ErrorCode WriteAccess(const std::string& path) override;
  bool SameFile(const std::string& first, const std::string& second) override;
  int64_t FreeSpace(const std::string& fileName) override;
  void RaiseOpenFileLimit() override;
};

class PosixClock : public Clock {
 public:
  DateTime Now() override;
};

class PosixMachine : public Machine {
 public:
  unsigned OnlineCores() override;
  std::optional<std::string> Variable(const std::string& name) override;
};

// Keys and lines from standard input. On a terminal a key is read in non-canonical
// mode without echo.
class PosixKeyboard : public Keyboard {
 public:
  std::optional<char> ReadKey() override;
  std::optional<std::string> ReadLine() override;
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
  PosixKeyboard keyboard_;
  PosixFileSystem fileSystem_;
  PosixClock clock_;
  Heap heap_;
  PosixMachine machine_;
  Platform platform_;
};

// The whole of a program's main: builds the real platform and runs `program` on it
// (RunProgram), returning the exit code. The platform's heap is taken from the system
// first of all; when the system refuses it, that is run-time error 203 at AllocateHeap,
// reported on standard error like any other, not a crash.
int RunOnPosixPlatform(int argc, char** argv, const std::function<void(Platform&)>& program);

// The lexical absolute form of `name` against `currentDirectory`: ".", ".." and
// repeated "/" resolved without asking the file system.
std::string LexicalFullPath(const std::string& name, const std::string& currentDirectory);

}  // namespace qdx
