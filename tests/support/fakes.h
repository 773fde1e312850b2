// Test doubles for the platform: each replaces or breaks one thing. A test builds a
// FakePlatform, flips a switch, runs a phase in-process and reads the console.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_platform.h"

namespace qdx {

// Collects what is written; for tests.
class StringSink : public TextSink {
 public:
  explicit StringSink(bool terminal = false) : terminal_(terminal) {}
  int Write(std::string_view bytes) override {
    if (failWith_ != 0) return failWith_;
    text_.append(bytes);
    return 0;
  }
  bool IsTerminal() const override { return terminal_; }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }
  void FailWith(int error) { failWith_ = error; }

 private:
  bool terminal_;
  int failWith_ = 0;
  std::string text_;
};

// A clock that returns the times it is given, one per reading; the last one repeats.
class FakeClock : public Clock {
 public:
  void Set(const DateTime& time) { readings_.assign(1, time); }
  void Push(const DateTime& time) { readings_.push_back(time); }
  DateTime Now() override;

 private:
  std::deque<DateTime> readings_{DateTime{1993, 3, 5, 9, 5, 7, 0}};
};

// Keystrokes and lines from a script; the end of the script is the end of input.
class ScriptedKeyboard : public Keyboard {
 public:
  void TypeKeys(const std::string& keys) { keys_ += keys; }
  void TypeLine(const std::string& line) { lines_.push_back(line); }
  // `action` runs at the next read, which then returns nothing, as a read of the real
  // keyboard does when a signal cuts it: a signal at a prompt.
  void AtNextRead(std::function<void()> action) { atNextRead_ = std::move(action); }
  std::optional<char> ReadKey() override;
  std::optional<std::string> ReadLine() override;

 private:
  bool RunAction();

  std::function<void()> atNextRead_;
  std::string keys_;
  std::deque<std::string> lines_;
};

// An action to run once at a byte count; shared with the files it applies to.
struct StepAction {
  uint64_t Bytes = 0;
  std::shared_ptr<std::function<void()>> Action;
};

// Interrupts that a test delivers: Raise records a signal as the system's handler would.
class FakeInterrupts : public Interrupts {
 public:
  void Watch() override { watched_ = true; }
  bool Watched() const { return watched_; }
  void Raise(int signal) { Record(signal); }

 private:
  bool watched_ = false;
};

// The real file system with faults switched on by name. Names are compared as given.
class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& base) : base_(base) {}

  // Opening (for reading) or creating this name fails with `error`.
  void FailOpen(const std::string& name, ErrorCode error) { openFailures_[name] = error; }
  void FailCreate(const std::string& name, ErrorCode error) { createFailures_[name] = error; }
  // Writes to files created under this name fail with ENOSPC once `bytes` are placed
  // (the part of a write that fits is placed first). A replacement file made for a name
  // (CreateReplacement) counts as created under it.
  void DiskFullAfter(const std::string& name, uint64_t bytes) { FailWriteAfter(name, bytes, ENOSPC); }
  // As DiskFullAfter, with another error (EIO, say).
  void FailWriteAfter(const std::string& name, uint64_t bytes, ErrorCode error) {
    writeFailures_[name] = {bytes, error};
  }
  // `action` runs once, when a read of a file opened under `name` (or a write of one
  // created under it) is about to reach past `bytes`, before the read or write is made:
  // a signal or a change of the file at a chosen step.
  void AtRead(const std::string& name, uint64_t bytes, std::function<void()> action) {
    readActions_[name] = {bytes, std::make_shared<std::function<void()>>(std::move(action))};
  }
  void AtWrite(const std::string& name, uint64_t bytes, std::function<void()> action) {
    writeActions_[name] = {bytes, std::make_shared<std::function<void()>>(std::move(action))};
  }
  // Deleting this name fails with `error`, and nothing is removed.
  void FailDelete(const std::string& name, ErrorCode error) { deleteFailures_[name] = error; }
  // Making the run's private directory fails with `error`.
  void FailMakeRunDirectory(ErrorCode error) { makeRunDirectoryFailure_ = error; }
  // The first removal of the run's private directory fails with `error` and removes
  // nothing; a later one removes it.
  void FailRunDirectoryRemoval(ErrorCode error) { runDirectoryRemovalFailure_ = error; }
  // Rename fails with `error`.
  void FailRename(ErrorCode error) { renameFailure_ = error; }
  // Closing files opened or created under this name fails with `error`.
  void FailClose(const std::string& name, ErrorCode error) { closeFailures_[name] = error; }
  // Reading files opened under this name fails with `error` once `bytes` were read.
  void FailReadAfter(const std::string& name, uint64_t bytes, ErrorCode error) {
    readFailures_[name] = {bytes, error};
  }
  // Reads by position (ReadAt) of files opened under this name fail with `error` once
  // they reach past `bytes`; reads in order are left alone, so a file can be read by
  // the passes and fail in the merge.
  void FailReadAtAfter(const std::string& name, uint64_t bytes, ErrorCode error) {
    readAtFailures_[name] = {bytes, error};
  }
  // Files opened under this name report a size of `bytes` (Size and Status), whatever
  // they hold: an input past a limit without a file that large.
  void ReportSize(const std::string& name, uint64_t bytes) { reportedSizes_[name] = bytes; }
  // Files opened under this name read as `size` bytes, NUL but for `pieces` (each
  // placed at its offset, in order, none overlapping): a file far larger than the disk
  // would hold, whose status is the real file's with that size.
  void Spread(const std::string& name, uint64_t size, std::map<uint64_t, std::string> pieces);
  // WriteAccess of this name reports `error`.
  void FailWriteAccess(const std::string& name, ErrorCode error) { writeAccessFailures_[name] = error; }
  // The free space that FreeSpace reports, for every name but those under a prefix.
  void SetFreeSpace(int64_t bytes) { freeSpace_ = bytes; }
  // The free space that FreeSpace reports for the names beginning with `prefix`.
  void SetFreeSpaceUnder(const std::string& prefix, int64_t bytes) { freeSpaceUnder_[prefix] = bytes; }
  // Identify reports `device` for the names beginning with `prefix`: a directory on a
  // file system of its own.
  void ReportDeviceUnder(const std::string& prefix, uint64_t device) { devicesUnder_[prefix] = device; }
  // At most `handles` files opened or created through this file system are open at once;
  // one more fails with EMFILE. RaiseOpenFileLimit does not lift it.
  void LimitHandles(size_t handles) { handleLimit_ = handles; }
  size_t OpenHandles() const { return *openHandles_; }
  // The reads by position (ReadAt) made so far of the files opened under `name`.
  uint64_t PositionedReads(const std::string& name) const;
  // The bytes written so far into the files created under `name`, all of them together.
  uint64_t BytesWritten(const std::string& name) const;
  // The names of the files created so far, in order.
  const std::vector<std::string>& Created() const { return created_; }

  ErrorCode OpenRead(const std::string& name, std::unique_ptr<File>& file) override;
  struct SpreadBytes {
    uint64_t Size = 0;
    std::map<uint64_t, std::string> Pieces;
  };
  ErrorCode Create(const std::string& name, CreateMode mode, std::unique_ptr<File>& file) override;
  ErrorCode Delete(const std::string& name) override {
    auto it = deleteFailures_.find(name);
    return it != deleteFailures_.end() ? it->second : base_.Delete(name);
  }
  ErrorCode Rename(const std::string& from, const std::string& to) override {
    return renameFailure_ != 0 ? renameFailure_ : base_.Rename(from, to);
  }
  ErrorCode CreateReplacement(const std::string& target, ReplacementFile& replacement) override;
  ErrorCode MakeRunDirectory(const std::string& parent, const std::vector<std::string>& avoid,
                             std::string& baseName, std::unique_ptr<RunDirectory>& directory) override;
  void RemoveAbandoned(const std::string& directory) override { base_.RemoveAbandoned(directory); }
  ErrorCode Identify(const std::string& name, FileStatus& status) override {
    ErrorCode code = base_.Identify(name, status);
    for (const auto& [prefix, device] : devicesUnder_) {
      if (name.starts_with(prefix)) status.Device = device;
    }
    return code;
  }
  EntryKind Query(const std::string& name) override { return base_.Query(name); }
  std::string FullPath(const std::string& name) override { return base_.FullPath(name); }
  ErrorCode WriteAccess(const std::string& path) override {
    auto it = writeAccessFailures_.find(path);
    return it != writeAccessFailures_.end() ? it->second : base_.WriteAccess(path);
  }
  bool SameFile(const std::string& a, const std::string& b) override { return base_.SameFile(a, b); }
  int64_t FreeSpace(const std::string& name) override {
    for (const auto& [prefix, bytes] : freeSpaceUnder_) {
      if (name.starts_with(prefix)) return bytes;
    }
    return freeSpace_ ? *freeSpace_ : base_.FreeSpace(name);
  }
  void RaiseOpenFileLimit() override { ++limitRaised_; }
  int LimitRaised() const { return limitRaised_; }
  // Streams are the real ones, their faults set by name; standard input and output are
  // named "-" for them.
  ErrorCode OpenStream(const std::string& name, std::unique_ptr<File>& file) override;
  ErrorCode OpenStandardInput(std::unique_ptr<File>& file) override;
  ErrorCode OpenStandardOutput(std::unique_ptr<File>& file) override;
  std::string StandardInputInPlace() override { return base_.StandardInputInPlace(); }
  bool StandardOutputIsRegular() override { return base_.StandardOutputIsRegular(); }

 private:
  std::map<std::string, std::shared_ptr<const SpreadBytes>> spread_;
  std::unique_ptr<File> Wrap(const std::string& name, std::unique_ptr<File> file);

  FileSystem& base_;
  std::map<std::string, ErrorCode> openFailures_, createFailures_, closeFailures_,
      writeAccessFailures_, deleteFailures_;
  ErrorCode makeRunDirectoryFailure_ = 0;
  ErrorCode runDirectoryRemovalFailure_ = 0;
  std::map<std::string, std::pair<uint64_t, ErrorCode>> readFailures_, readAtFailures_, writeFailures_;
  std::map<std::string, StepAction> readActions_, writeActions_;
  std::map<std::string, uint64_t> reportedSizes_;
  std::map<std::string, int64_t> freeSpaceUnder_;
  std::map<std::string, uint64_t> devicesUnder_;
  std::map<std::string, std::shared_ptr<std::atomic<uint64_t>>> positionedReads_, bytesWritten_;
  ErrorCode renameFailure_ = 0;
  std::optional<int64_t> freeSpace_;
  std::optional<size_t> handleLimit_;
  // Shared with the open files, which may outlive a test's file system; counted, and
  // the names listed, from whichever thread opens or creates a file.
  std::shared_ptr<std::atomic<size_t>> openHandles_ = std::make_shared<std::atomic<size_t>>(0);
  mutable std::mutex createdMutex_;  // for created_ and positionedReads_
  std::vector<std::string> created_;
  int limitRaised_ = 0;
};

// Cores, memory and environment variables as the test sets them: four cores, 16 GiB and
// no variable unless told otherwise, so that the threaded roads are the ones tests take.
class FakeMachine : public Machine {
 public:
  void SetCores(unsigned cores) { cores_ = cores; }
  void SetPhysicalMemory(uint64_t bytes) { physicalMemory_ = bytes; }
  void SetVariable(const std::string& name, const std::string& value) { variables_[name] = value; }
  unsigned OnlineCores() override { return cores_; }
  uint64_t PhysicalMemory() override { return physicalMemory_; }
  std::optional<std::string> Variable(const std::string& name) override {
    auto it = variables_.find(name);
    if (it == variables_.end()) return std::nullopt;
    return it->second;
  }

 private:
  unsigned cores_ = 4;
  uint64_t physicalMemory_ = uint64_t{16} << 30;
  std::map<std::string, std::string> variables_;
};

// Threads of the system, of which the test may refuse some: the start numbered
// `refused` (0 the first) and every start after it fail, as under a process limit.
class FakeThreadStarter : public ThreadStarter {
 public:
  void RefuseFrom(uint64_t refused) { refuseFrom_ = refused; }
  void RefuseAll() { refuseFrom_ = 0; }
  uint64_t Asked() const { return asked_; }
  std::unique_ptr<StartedThread> Start(std::function<void()> body) override {
    if (asked_++ >= refuseFrom_) return nullptr;
    return real_.Start(std::move(body));
  }

 private:
  SystemThreadStarter real_;
  std::atomic<uint64_t> asked_ = 0;
  uint64_t refuseFrom_ = UINT64_MAX;
};

// A whole platform for in-process tests: the console and standard output collected in
// strings, scripted keys, a settable clock, a heap of a chosen size, and the real file
// system behind a FaultyFileSystem.
class FakePlatform {
 public:
  explicit FakePlatform(std::vector<std::string> arguments = {}, size_t heapSize = HeapSize)
      : heap(heapSize),
        platform{console, output, keyboard, fileSystem, clock, heap, machine, interrupts, pool,
                 std::move(arguments)} {}

  Platform& Get() { return platform; }
  // What the console showed.
  const std::string& ConsoleText() const { return consoleSink.Text(); }
  const std::string& OutputText() const { return output.Text(); }
  // Runs a phase (or a whole program) and returns the exit code it ended with.
  int Run(const std::function<void()>& work) { return RunProgram(console, work); }

  StringSink consoleSink;
  StringSink output;
  Console console{consoleSink};
  ScriptedKeyboard keyboard;
  PosixFileSystem realFileSystem;
  FaultyFileSystem fileSystem{realFileSystem};
  FakeClock clock;
  Heap heap;
  FakeMachine machine;
  FakeInterrupts interrupts;
  FakeThreadStarter threadStarter;
  TaskPool pool{threadStarter, [this] { return WorkerThreads(machine); }};
  Platform platform;
};

}  // namespace qdx
