#include "sorter/runs/run_file_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/key_entry.h"

namespace qdx {

namespace {

constexpr size_t ReaderLookahead = 4 * 64;

// Another file at a run file's name: another inode, or the same inode and size with
// another modification time, since the system may give a new file the inode of one
// removed. A run file cut short is left to the reader, which refuses it by its size.
bool ReplacedSince(const FileStatus& found, const FileStatus& written) {
  if (!found.SameFileAs(written)) return true;
  return found.Size == written.Size && !found.UnchangedSince(written);
}

}  // namespace

RunFileReader::RunFileReader(const RunFileInfo& run, size_t capacity)
    : name_(run.RunFileName.Typed),
      identity_(run.Identity),
      carriesText_(run.CarriesText),
      capacity_(std::max(capacity, 2 * static_cast<size_t>(LargestEntrySize))),
      unread_(run.RunFileSize) {}

ErrorCode RunFileReader::Open(FileSystem& fileSystem) {
  ErrorCode code = fileSystem.OpenRead(name_, file_);
  if (code != 0 || !identity_) return code;
  FileStatus found;
  code = file_->Status(found);
  if (code == 0 && ReplacedSince(found, *identity_)) code = RunFileReplaced;
  if (code != 0) file_.reset();
  return code;
}

RunFileFault RunFileReader::Refill() {
  if (buffer_.empty()) buffer_.resize(capacity_);
  size_t kept = filled_ - position_;
  std::memmove(buffer_.data(), buffer_.data() + position_, kept);
  position_ = 0;
  filled_ = kept;
  size_t wanted = static_cast<size_t>(std::min<int64_t>(unread_, static_cast<int64_t>(buffer_.size() - kept)));
  while (wanted > 0) {
    size_t moved = 0;
    ErrorCode code = file_->Read(buffer_.data() + filled_, wanted, moved);
    if (code != 0) return RunFileFault{code, false};
    if (moved == 0) return RunFileFault{0, true};
    filled_ += moved;
    unread_ -= static_cast<int64_t>(moved);
    wanted -= moved;
  }
  return {};
}

RunFileFault RunFileReader::Next(const uint8_t*& entry) {
  entry = nullptr;
  const size_t largest = static_cast<size_t>(LargestEntrySize) + (carriesText_ ? CarriedPartHeader : 0);
  if (filled_ - position_ < largest && unread_ > 0) {
    RunFileFault fault = Refill();
    if (fault.Failed()) return fault;
  }
  if (filled_ == position_) return {};
  const uint8_t* next = Following();
  // An entry whose carried text runs past the buffer: read on, the buffer grown to hold
  // it whole.
  while (next == nullptr && unread_ > 0) {
    const size_t needed = WholeSize();
    if (needed > buffer_.size()) buffer_.resize(std::max(needed, 2 * buffer_.size()));
    RunFileFault fault = Refill();
    if (fault.Failed()) return fault;
    next = Following();
  }
  if (next == nullptr) return RunFileFault{0, true};
  entry = next;
  position_ += RunEntrySize(next, carriesText_);
  // The merge takes from its runs in turn, and their buffers fall out of the cache
  // between two turns: the entries after this one are asked for ahead.
  __builtin_prefetch(next + ReaderLookahead);
  return {};
}

size_t RunFileReader::WholeSize() const {
  return RunEntrySizeWithin(buffer_.data() + position_, filled_ - position_, carriesText_);
}

const uint8_t* RunFileReader::Following() const {
  if (filled_ - position_ < WholeSize()) return nullptr;
  return buffer_.data() + position_;
}

ErrorCode RunFileReader::Close() { return file_ ? file_->Close() : 0; }

}  // namespace qdx
