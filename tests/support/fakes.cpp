/*
 * Puts scripted faults between the programs and the real file system. Each open or create looks
 * for a failure set under the name, then asks the real file system, and passes the opened file to
 * Wrap, which copies the switches for that name into a FaultyFile. Switches must therefore be set
 * before a file is opened, since a later change does not reach a file already open. Byte and read
 * counters and the handle count are shared by pointer, so they add up over all files of a name and
 * can still be read once those files are gone.
 */
#include "tests/support/fakes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

namespace qdx {

// The last reading is never popped, so the deque keeps at least one entry and front() stays valid.
// After Set(A) and Push(B), the calls return A, B, B.
DateTime FakeClock::Now() {
  DateTime now = readings_.front();
  if (readings_.size() > 1) readings_.pop_front();
  return now;
}

bool ScriptedKeyboard::RunAction() {
  if (!atNextRead_) return false;
  // The action is moved out and its slot emptied before the call: an action that calls AtNextRead
  // then arms the next read, and one that reads the keyboard does not start itself again.
  std::function<void()> action = std::move(atNextRead_);
  atNextRead_ = nullptr;
  action();
  return true;
}

std::optional<char> ScriptedKeyboard::ReadKey() {
  // RunAction comes first, so a read cut by the action uses up no key; the next read returns it.
  if (RunAction() || keys_.empty()) return std::nullopt;
  char key = keys_.front();
  keys_.erase(keys_.begin());
  return key;
}

std::optional<std::string> ScriptedKeyboard::ReadLine() {
  if (RunAction() || lines_.empty()) return std::nullopt;
  std::string line = lines_.front();
  lines_.pop_front();
  return line;
}

namespace {

using Failure = std::optional<std::pair<uint64_t, ErrorCode>>;

// Files are read by position from several threads at once (the merge shares its run
// files among threads); their steps are taken under this lock.
std::mutex& StepMutex() {
  // One mutex serves all the files, because an action may be shared by several of them.
  static std::mutex mutex;
  return mutex;
}

// Runs a step's action when `reached` passes its byte count: once, for all the files
// that share it, outside the lock.
void RunStep(std::optional<StepAction>& step, uint64_t reached) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(StepMutex());
    // The byte count must be passed, not just met: with Bytes at 100, a read or write ending at
    // 100 runs nothing and one ending at 101 runs the action.
    if (!step || reached <= step->Bytes) return;
    // Each file holds its own copy of the step, but the function behind it is shared. Emptying
    // that function stops the other files from running it again, while the reset only spares this
    // file later calls.
    action = std::move(*step->Action);
    *step->Action = nullptr;
    step.reset();
  }
  // The function is empty when another file of the same name ran it first. The lock is released by
  // now, so an action may itself read or write files that have steps; under the lock that would
  // deadlock.
  if (action) action();
}

// The switches of one name as they stood at opening. Both counters must be set, since FaultyFile
// uses them without a null test.
struct FileFaults {
  Failure WriteFailure;
  ErrorCode CloseError = 0;
  Failure ReadFailure;
  Failure ReadAtFailure;
  std::optional<StepAction> ReadStep, WriteStep;
  std::optional<uint64_t> ReportedSize;
  std::shared_ptr<std::atomic<uint64_t>> PositionedReads, BytesWritten;
};

// Forwards to a real file and breaks the calls its switches name. Reads by position may
// come from several threads at once, as the merge makes them.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> base, FileFaults faults, std::shared_ptr<std::atomic<size_t>> openHandles)
      : base_(std::move(base)), writeFailure_(faults.WriteFailure), closeError_(faults.CloseError),
        readFailure_(faults.ReadFailure), readAtFailure_(faults.ReadAtFailure), readStep_(faults.ReadStep), writeStep_(faults.WriteStep),
        reportedSize_(faults.ReportedSize),
        positionedReads_(std::move(faults.PositionedReads)),
        bytesWritten_(std::move(faults.BytesWritten)), openHandles_(std::move(openHandles)) {
    ++*openHandles_;
  }
  ~FaultyFile() override {
    // A file destroyed without Close still gives back its handle; closed_ keeps it from being
    // given back twice.
    if (!closed_) --*openHandles_;
  }

  ErrorCode Read(void* buffer, size_t count, size_t& moved) override {
    moved = 0;
    // Judged by the bytes asked for, not those delivered: a request for 4096 bytes passes a step
    // at 100 even if the file holds 3.
    RunStep(readStep_, read_ + count);
    if (readFailure_) {
      if (read_ >= readFailure_->first) return readFailure_->second;
      // Shortens the read to end at the failure point. With the failure at 10 and 8 bytes read, a
      // request for 5 becomes 2 and succeeds; the next call finds read_ at 10 and fails.
      count = static_cast<size_t>(std::min<uint64_t>(count, readFailure_->first - read_));
    }
    ErrorCode code = base_->Read(buffer, count, moved);
    read_ += moved;
    return code;
  }
  ErrorCode ReadAt(uint64_t position, void* buffer, size_t count, size_t& moved) override {
    moved = 0;
    // Counted before the failure tests, so refused reads count too.
    ++*positionedReads_;
    RunStep(readStep_, position + count);
    // Unlike Read, this gives no part of a request that crosses the limit: with a limit of 10, 2
    // bytes at position 8 are read, but 3 bytes fail with nothing moved. It leaves read_ alone,
    // which concurrent callers would otherwise race on.
    if (readFailure_ && position + count > readFailure_->first) return readFailure_->second;
    if (readAtFailure_ && position + count > readAtFailure_->first) return readAtFailure_->second;
    return base_->ReadAt(position, buffer, count, moved);
  }
  ErrorCode Write(const void* buffer, size_t count) override {
    RunStep(writeStep_, written_ + count);
    if (writeFailure_) {
      // The limit holds for each open file by itself, as written_ starts at 0 in each. With a
      // limit of 10 and 8 bytes written, a write of 5 places 2 and fails, while a write of exactly
      // 2 succeeds.
      uint64_t room = writeFailure_->first > written_ ? writeFailure_->first - written_ : 0;
      if (count > room) {
        if (room > 0) base_->Write(buffer, static_cast<size_t>(room));
        written_ += room;
        *bytesWritten_ += room;
        return writeFailure_->second;
      }
    }
    ErrorCode code = base_->Write(buffer, count);
    if (code == 0) written_ += count;
    if (code == 0) *bytesWritten_ += count;
    return code;
  }
  ErrorCode Size(uint64_t& size) override {
    ErrorCode code = base_->Size(size);
    if (code == 0 && reportedSize_) size = *reportedSize_;
    return code;
  }
  ErrorCode Status(FileStatus& status) override {
    ErrorCode code = base_->Status(status);
    if (code == 0 && reportedSize_) status.Size = *reportedSize_;
    return code;
  }
  ErrorCode Close() override {
    // The real file is closed even when a failure is scripted, so no descriptor leaks. The
    // scripted error is reported by the first Close only.
    ErrorCode code = base_->Close();
    if (closed_) return code;
    closed_ = true;
    --*openHandles_;
    return closeError_ != 0 ? closeError_ : code;
  }

 private:
  std::unique_ptr<File> base_;
  Failure writeFailure_;
  ErrorCode closeError_;
  Failure readFailure_;
  Failure readAtFailure_;
  std::optional<StepAction> readStep_, writeStep_;
  std::optional<uint64_t> reportedSize_;
  std::shared_ptr<std::atomic<uint64_t>> positionedReads_, bytesWritten_;
  std::shared_ptr<std::atomic<size_t>> openHandles_;
  uint64_t written_ = 0;
  uint64_t read_ = 0;
  bool closed_ = false;
};

// A run directory whose first removal fails as its switch says.
class FaultyRunDirectory : public RunDirectory {
 public:
  FaultyRunDirectory(std::unique_ptr<RunDirectory> base, ErrorCode failure)
      : base_(std::move(base)), failure_(failure) {}
  ErrorCode Remove() override {
    // The exchange clears the switch as it reads it, so the second call reaches the real
    // directory.
    ErrorCode failure = std::exchange(failure_, 0);
    return failure != 0 ? failure : base_->Remove();
  }

 private:
  std::unique_ptr<RunDirectory> base_;
  ErrorCode failure_;
};

}  // namespace

ErrorCode FaultyFileSystem::MakeRunDirectory(const std::string& parent, const std::vector<std::string>& avoid,
                                             std::string& baseName, std::unique_ptr<RunDirectory>& directory) {
  if (makeRunDirectoryFailure_ != 0) return makeRunDirectoryFailure_;
  // Received in a local, so the caller's directory is left as it was when the real call fails.
  std::unique_ptr<RunDirectory> made;
  ErrorCode code = base_.MakeRunDirectory(parent, avoid, baseName, made);
  if (code != 0) return code;
  directory = runDirectoryRemovalFailure_ != 0
                  ? std::make_unique<FaultyRunDirectory>(std::move(made), runDirectoryRemovalFailure_)
                  : std::move(made);
  return 0;
}

// Called from several threads. The switch maps are only read here, without a lock, so a test must
// finish setting them before those threads start.
std::unique_ptr<File> FaultyFileSystem::Wrap(const std::string& name, std::unique_ptr<File> file) {
  FileFaults faults;
  if (auto it = writeFailures_.find(name); it != writeFailures_.end()) faults.WriteFailure = it->second;
  if (auto it = closeFailures_.find(name); it != closeFailures_.end()) faults.CloseError = it->second;
  if (auto it = readFailures_.find(name); it != readFailures_.end()) faults.ReadFailure = it->second;
  if (auto it = readAtFailures_.find(name); it != readAtFailures_.end()) faults.ReadAtFailure = it->second;
  if (auto it = readActions_.find(name); it != readActions_.end()) faults.ReadStep = it->second;
  if (auto it = writeActions_.find(name); it != writeActions_.end()) faults.WriteStep = it->second;
  if (auto it = reportedSizes_.find(name); it != reportedSizes_.end()) faults.ReportedSize = it->second;
  {
    // Files are opened and created from several threads at once.
    std::lock_guard<std::mutex> lock(createdMutex_);
    // The first file of a name creates the counter and later ones reuse it, so reopening a name
    // continues its count.
    std::shared_ptr<std::atomic<uint64_t>>& reads = positionedReads_[name];
    if (!reads) reads = std::make_shared<std::atomic<uint64_t>>(0);
    faults.PositionedReads = reads;
    std::shared_ptr<std::atomic<uint64_t>>& written = bytesWritten_[name];
    if (!written) written = std::make_shared<std::atomic<uint64_t>>(0);
    faults.BytesWritten = written;
  }
  return std::make_unique<FaultyFile>(std::move(file), faults, openHandles_);
}

uint64_t FaultyFileSystem::BytesWritten(const std::string& name) const {
  std::lock_guard<std::mutex> lock(createdMutex_);
  auto it = bytesWritten_.find(name);
  return it != bytesWritten_.end() ? it->second->load() : 0;
}

uint64_t FaultyFileSystem::PositionedReads(const std::string& name) const {
  std::lock_guard<std::mutex> lock(createdMutex_);
  auto it = positionedReads_.find(name);
  return it != positionedReads_.end() ? it->second->load() : 0;
}

ErrorCode FaultyFileSystem::CreateReplacement(const std::string& target, ReplacementFile& replacement) {
  // Faults and counters go by the target's name, while Created() lists the temporary name.
  if (auto it = createFailures_.find(target); it != createFailures_.end()) return it->second;
  if (handleLimit_ && *openHandles_ >= *handleLimit_) return EMFILE;
  ErrorCode code = base_.CreateReplacement(target, replacement);
  if (code != 0) return code;
  {
    std::lock_guard<std::mutex> lock(createdMutex_);
    created_.push_back(replacement.TemporaryName);
  }
  replacement.Opened = Wrap(target, std::move(replacement.Opened));
  return 0;
}

namespace {

// A file of NUL bytes and a few pieces, read in order or by position.
class SpreadFile : public File {
 public:
  SpreadFile(std::unique_ptr<File> real, std::shared_ptr<const FaultyFileSystem::SpreadBytes> bytes)
      : real_(std::move(real)), bytes_(std::move(bytes)) {}
  ErrorCode Read(void* buffer, size_t count, size_t& moved) override {
    // Reading in order is a read by position plus an advance, so ReadAt itself changes no state
    // and can be called from several threads.
    ErrorCode code = ReadAt(position_, buffer, count, moved);
    position_ += moved;
    return code;
  }
  ErrorCode ReadAt(uint64_t position, void* buffer, size_t count, size_t& moved) override {
    // Position is tested first because the subtraction is unsigned and would wrap past the end.
    // With a size of 100, 20 bytes asked at 90 give 10; at 100 or beyond, 0 bytes and no error,
    // the end of the file.
    moved = position >= bytes_->Size ? 0 : static_cast<size_t>(std::min<uint64_t>(count, bytes_->Size - position));
    char* out = static_cast<char*>(buffer);
    std::memset(out, 0, moved);
    const uint64_t end = position + moved;
    // upper_bound finds the first piece starting after position, so one step back is needed for a
    // piece that starts earlier and reaches into the range. With "abcde" at 10, a read at 12 steps
    // back to it and copies "cde" to the start of the buffer.
    auto it = bytes_->Pieces.upper_bound(position);
    if (it != bytes_->Pieces.begin()) --it;
    for (; it != bytes_->Pieces.end() && it->first < end; ++it) {
      const uint64_t from = std::max(position, it->first);
      const uint64_t to = std::min(end, it->first + it->second.size());
      // Skips a piece that ends before the range, which the step back may have picked.
      if (from < to) std::memcpy(out + (from - position), it->second.data() + (from - it->first), to - from);
    }
    return 0;
  }
  ErrorCode Write(const void*, size_t) override { return EBADF; }
  ErrorCode Size(uint64_t& size) override {
    size = bytes_->Size;
    return 0;
  }
  ErrorCode Status(FileStatus& status) override {
    ErrorCode code = real_->Status(status);
    status.Size = bytes_->Size;
    return code;
  }
  ErrorCode Close() override { return real_->Close(); }

 private:
  std::unique_ptr<File> real_;
  std::shared_ptr<const FaultyFileSystem::SpreadBytes> bytes_;
  uint64_t position_ = 0;
};

}  // namespace

void FaultyFileSystem::Spread(const std::string& name, uint64_t size, std::map<uint64_t, std::string> pieces) {
  spread_[name] = std::make_shared<SpreadBytes>(SpreadBytes{size, std::move(pieces)});
}

ErrorCode FaultyFileSystem::OpenRead(const std::string& name, std::unique_ptr<File>& file) {
  // A scripted error comes before the handle limit, so it is the one reported when both apply.
  if (auto it = openFailures_.find(name); it != openFailures_.end()) return it->second;
  if (handleLimit_ && *openHandles_ >= *handleLimit_) return EMFILE;
  std::unique_ptr<File> opened;
  ErrorCode code = base_.OpenRead(name, opened);
  if (code != 0) return code;
  if (auto it = spread_.find(name); it != spread_.end()) {
    // The real file must exist even when its content is replaced. Wrapping follows, so read
    // failures and steps work at offsets of the spread content.
    opened = std::make_unique<SpreadFile>(std::move(opened), it->second);
  }
  file = Wrap(name, std::move(opened));
  return 0;
}

ErrorCode FaultyFileSystem::OpenStream(const std::string& name, std::unique_ptr<File>& file) {
  if (auto it = openFailures_.find(name); it != openFailures_.end()) return it->second;
  std::unique_ptr<File> opened;
  ErrorCode code = base_.OpenStream(name, opened);
  if (code != 0) return code;
  file = Wrap(name, std::move(opened));
  return 0;
}

ErrorCode FaultyFileSystem::OpenStandardInput(std::unique_ptr<File>& file) {
  if (auto it = openFailures_.find("-"); it != openFailures_.end()) return it->second;
  std::unique_ptr<File> opened;
  ErrorCode code = base_.OpenStandardInput(opened);
  if (code != 0) return code;
  file = Wrap("-", std::move(opened));
  return 0;
}

ErrorCode FaultyFileSystem::OpenStandardOutput(std::unique_ptr<File>& file) {
  // Input and output share the name "-", but refusing output takes FailCreate and refusing input
  // FailOpen.
  if (auto it = createFailures_.find("-"); it != createFailures_.end()) return it->second;
  std::unique_ptr<File> opened;
  ErrorCode code = base_.OpenStandardOutput(opened);
  if (code != 0) return code;
  file = Wrap("-", std::move(opened));
  return 0;
}

ErrorCode FaultyFileSystem::Create(const std::string& name, CreateMode mode,
                                   std::unique_ptr<File>& file) {
  if (auto it = createFailures_.find(name); it != createFailures_.end()) return it->second;
  if (handleLimit_ && *openHandles_ >= *handleLimit_) return EMFILE;
  std::unique_ptr<File> created;
  ErrorCode code = base_.Create(name, mode, created);
  if (code != 0) return code;
  {
    // The block ends before Wrap, which takes the same mutex and would deadlock if it were still
    // held.
    std::lock_guard<std::mutex> lock(createdMutex_);
    created_.push_back(name);
  }
  file = Wrap(name, std::move(created));
  return 0;
}

}  // namespace qdx
