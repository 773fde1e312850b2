#include "tests/support/fakes.h"

#include <algorithm>
#include <cerrno>

namespace qdx {

DateTime FakeClock::Now() {
  DateTime now = readings_.front();
  if (readings_.size() > 1) readings_.pop_front();
  return now;
}

std::optional<char> ScriptedKeyboard::ReadKey() {
  if (keys_.empty()) return std::nullopt;
  char key = keys_.front();
  keys_.erase(keys_.begin());
  return key;
}

std::optional<std::string> ScriptedKeyboard::ReadLine() {
  if (lines_.empty()) return std::nullopt;
  std::string line = lines_.front();
  lines_.pop_front();
  return line;
}

namespace {

// Forwards to a real file and breaks the calls its switches name.
class FaultyFile : public File {
 public:
  FaultyFile(std::unique_ptr<File> base, std::optional<uint64_t> diskFullAfter,
             ErrorCode closeError, std::optional<std::pair<uint64_t, ErrorCode>> readFailure,
             bool refuseMapping, std::shared_ptr<size_t> openHandles)
      : base_(std::move(base)), diskFullAfter_(diskFullAfter), closeError_(closeError),
        readFailure_(readFailure), refuseMapping_(refuseMapping),
        openHandles_(std::move(openHandles)) {
    ++*openHandles_;
  }
  ~FaultyFile() override {
    if (!closed_) --*openHandles_;
  }

  ErrorCode Read(void* buffer, size_t count, size_t& moved) override {
    moved = 0;
    if (readFailure_) {
      if (read_ >= readFailure_->first) return readFailure_->second;
      count = static_cast<size_t>(std::min<uint64_t>(count, readFailure_->first - read_));
    }
    ErrorCode code = base_->Read(buffer, count, moved);
    read_ += moved;
    return code;
  }
  ErrorCode ReadAt(uint64_t position, void* buffer, size_t count, size_t& moved) override {
    moved = 0;
    if (readFailure_ && position + count > readFailure_->first) return readFailure_->second;
    return base_->ReadAt(position, buffer, count, moved);
  }
  ErrorCode Write(const void* buffer, size_t count) override {
    if (diskFullAfter_) {
      uint64_t room = *diskFullAfter_ > written_ ? *diskFullAfter_ - written_ : 0;
      if (count > room) {
        if (room > 0) base_->Write(buffer, static_cast<size_t>(room));
        written_ += room;
        return ENOSPC;
      }
    }
    ErrorCode code = base_->Write(buffer, count);
    if (code == 0) written_ += count;
    return code;
  }
  ErrorCode Size(uint64_t& size) override { return base_->Size(size); }
  ErrorCode Close() override {
    ErrorCode code = base_->Close();
    if (closed_) return code;
    closed_ = true;
    --*openHandles_;
    return closeError_ != 0 ? closeError_ : code;
  }
  const uint8_t* Map(uint64_t& size) override {
    if (refuseMapping_ || readFailure_) {
      size = 0;
      return nullptr;
    }
    return base_->Map(size);
  }

 private:
  std::unique_ptr<File> base_;
  std::optional<uint64_t> diskFullAfter_;
  ErrorCode closeError_;
  std::optional<std::pair<uint64_t, ErrorCode>> readFailure_;
  bool refuseMapping_;
  std::shared_ptr<size_t> openHandles_;
  uint64_t written_ = 0;
  uint64_t read_ = 0;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<File> FaultyFileSystem::Wrap(const std::string& name, std::unique_ptr<File> file) {
  std::optional<uint64_t> full;
  if (auto it = diskFull_.find(name); it != diskFull_.end()) full = it->second;
  ErrorCode closeError = 0;
  if (auto it = closeFailures_.find(name); it != closeFailures_.end()) closeError = it->second;
  std::optional<std::pair<uint64_t, ErrorCode>> readFailure;
  if (auto it = readFailures_.find(name); it != readFailures_.end()) readFailure = it->second;
  return std::make_unique<FaultyFile>(std::move(file), full, closeError, readFailure,
                                      refuseMapping_, openHandles_);
}

ErrorCode FaultyFileSystem::OpenRead(const std::string& name, std::unique_ptr<File>& file) {
  if (auto it = openFailures_.find(name); it != openFailures_.end()) return it->second;
  if (handleLimit_ && *openHandles_ >= *handleLimit_) return EMFILE;
  std::unique_ptr<File> opened;
  ErrorCode code = base_.OpenRead(name, opened);
  if (code != 0) return code;
  file = Wrap(name, std::move(opened));
  return 0;
}

ErrorCode FaultyFileSystem::Create(const std::string& name, CreateMode mode,
                                   std::unique_ptr<File>& file) {
  if (auto it = createFailures_.find(name); it != createFailures_.end()) return it->second;
  if (handleLimit_ && *openHandles_ >= *handleLimit_) return EMFILE;
  std::unique_ptr<File> created;
  ErrorCode code = base_.Create(name, mode, created);
  if (code != 0) return code;
  created_.push_back(name);
  file = Wrap(name, std::move(created));
  return 0;
}

}  // namespace qdx
