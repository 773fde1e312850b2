#include "sorter/runs/run_files.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/key_entry.h"
#include "phases/pass_loop.h"
#include "sorter/run_cleanup.h"

namespace qdx {

namespace {

constexpr size_t PrefetchDistance = 16;
constexpr size_t ReaderLookahead = 4 * 64;

// Called while the "Record " line is open. Entries are written in chunks, so the
// counter is set back to the entry that the failed write was placing: the first one
// that the file did not take whole (by its size now, else by what the writer knows).
[[noreturn]] void FailToWrite(Console& console, ErrorCode code, const SortState& state,
                              File& file, uint64_t written) {
  uint64_t size = 0;
  if (file.Size(size) == 0) written = size;
  uint64_t end = 0;
  size_t failed = 0;
  while (failed < state.KeyArray.size()) {
    end += EntrySize(state.KeyMemory + state.KeyArray[failed].Entry);
    if (end > written) break;
    ++failed;
  }
  console.SetCounter(static_cast<int64_t>(failed) + 1);
  console.EndLine();
  FailToWriteTemporaryFile(console, code);
}

// Another file at a run file's name: another inode, or the same inode and size with
// another modification time, since the system may give a new file the inode of one
// removed. A run file cut short is left to the reader, which refuses it by its size.
bool ReplacedSince(const FileStatus& found, const FileStatus& written) {
  if (!found.SameFileAs(written)) return true;
  return found.Size == written.Size && !found.UnchangedSince(written);
}

}  // namespace

FileStatus RunFileIdentity(Console& console, File& file) {
  FileStatus status;
  ErrorCode code = file.Status(status);
  if (code != 0) RuntimeError(console, code, "WriteRunFile");
  return status;
}

[[noreturn]] void FailToCreateRunFile(Console& console, ErrorCode code, const UserFileName& name) {
  console.WriteLine("I/O error " + std::to_string(code) + " opening the temporary file.");
  switch (ClassifyError(code)) {
    case ErrorClass::NotFound: console.WriteLine("The file name " + name.Shown + " is invalid."); break;
    case ErrorClass::NoFileHandle: console.WriteLine(TooManyFilesAdvice); break;
    default: break;
  }
  EndProgram(1);
}

void FailToWriteTemporaryFile(Console& console, ErrorCode code) {
  if (ClassifyError(code) == ErrorClass::DiskFull) {
    console.WriteLine("The disk for temporary files is full.");
  } else {
    console.WriteLine("I/O error " + std::to_string(code) + " writing the temporary file.");
  }
  EndProgram(1);
}

void FailToReopen(Console& console, ErrorCode code, const std::string& what) {
  if (ClassifyError(code) == ErrorClass::NoFileHandle) {
    console.WriteLine(TooManyFilesAdvice);
  } else {
    console.WriteLine("I/O error " + std::to_string(code) + " attempting to reopen " + what);
  }
  EndProgram(1);
}

void RefuseToReplaceUserFile(Platform& platform, const RunSettings& settings,
                             const UserFileName& runName) {
  const std::pair<const std::string*, const char*> userFiles[] = {
      {&settings.InputFileName.Typed, "input"},
      {&settings.OutputFileName.Typed, "output"},
      {&settings.ControlFileName.Typed, "control"},
      {&settings.SequenceFileName, "sequence"},
  };
  for (const auto& [user, what] : userFiles) {
    if (user->empty()) continue;
    if (NamesOneFile(platform.fileSystem, runName.Typed, *user)) {
      Console& console = platform.console;
      console.WriteLine("The temporary file " + runName.Shown + " would replace the " + what +
                        " file.");
      console.WriteLine("Choose another directory for temporary files.");
      EndProgram(1);
    }
  }
}

void FailForReplacedRun(Console& console, const UserFileName& name) {
  if (!console.AtLineStart()) console.EndLine();
  console.WriteLine("The temporary file " + name.Shown + " was replaced by another program.");
  EndProgram(1);
}

UserFileName TemporaryFileNameFor(const UserFileName& tempDirectory, std::string_view baseName) {
  return UserFileName{tempDirectory.Typed + std::string(baseName),
                      tempDirectory.Shown + std::string(baseName)};
}

UserFileName RunFileNameFor(const UserFileName& tempDirectory, int32_t pass) {
  return TemporaryFileNameFor(tempDirectory, "QDXSPILL." + std::to_string(pass));
}

ChunkedWriter::ChunkedWriter(File& file, size_t capacity)
    : file_(file), buffer_(capacity), capacity_(capacity) {}

ErrorCode ChunkedWriter::AppendSlowly(const void* bytes, size_t count) {
  if (error_ != 0) return error_;
  if (count > capacity_ - used_) {
    if (Flush() != 0) return error_;
    // A piece as large as the whole buffer goes out directly.
    if (count >= capacity_) {
      error_ = file_.Write(bytes, count);
      if (error_ == 0) written_ += count;
      return error_;
    }
  }
  std::memcpy(buffer_.data() + used_, bytes, count);
  used_ += count;
  return 0;
}

ErrorCode ChunkedWriter::Flush() {
  if (error_ != 0 || used_ == 0) return error_;
  error_ = file_.Write(buffer_.data(), used_);
  if (error_ == 0) written_ += used_;
  used_ = 0;
  return error_;
}

void WriteRunFile(Platform& platform, const RunSettings& settings, SortState& state) {
  Console& console = platform.console;
  const int32_t pass = state.Totals.PassNumber;
  if (state.Runs.size() < static_cast<size_t>(pass)) state.Runs.resize(static_cast<size_t>(pass));
  RunFileInfo& run = state.Runs[static_cast<size_t>(pass) - 1];
  run.RunFileName = RunFileNameFor(settings.TempDirectory, pass);
  run.RunFileSize = 0;
  run.Samples = RunSamples();

  RefuseToReplaceUserFile(platform, settings, run.RunFileName);
  std::unique_ptr<File> file;
  ErrorCode code = platform.fileSystem.Create(run.RunFileName.Typed, CreateMode::Private, file);
  if (code != 0) FailToCreateRunFile(console, code, run.RunFileName);
  // Listed before anything else can fail; when even that fails, it goes at once.
  try {
    settings.Created->Add(run.RunFileName.Typed, RunFileIdentity(console, *file));
  } catch (...) {
    file.reset();
    (void)platform.fileSystem.Delete(run.RunFileName.Typed);
    throw;
  }

  int32_t byteCount = 0;
  console.Write("Record ");
  console.StartCounter();
  ChunkedWriter writer(*file);
  const size_t count = state.KeyArray.size();
  for (size_t i = 0; i < count; ++i) {
    // The entries are visited in key order, all over the KeyMemory: ask for one ahead.
    if (i + PrefetchDistance < count) {
      __builtin_prefetch(state.KeyMemory + state.KeyArray[i + PrefetchDistance].Entry);
    }
    console.SetCounter(static_cast<int64_t>(i) + 1);
    StopIfInterrupted(platform);
    const uint8_t* entry = state.KeyMemory + state.KeyArray[i].Entry;
    size_t size = EntrySize(entry);
    if (i % RunSampleSpacing == 0) run.Samples.Add(byteCount, entry, size);
    code = writer.Append(entry, size);
    if (code != 0) FailToWrite(console, code, state, *file, writer.Written());
    byteCount += static_cast<int32_t>(size);
  }
  code = writer.Flush();
  if (code != 0) FailToWrite(console, code, state, *file, writer.Written());
  run.Samples.Fit();
  // Taken once the file is whole: a file put at the name later differs from it in
  // inode, size or time, even when the system gives it this one's inode again.
  run.Identity = RunFileIdentity(console, *file);
  console.EndLine();
  code = file->Close();
  if (code != 0) {
    console.WriteLine("I/O error " + std::to_string(code) + " closing the temporary file for pass " +
                      std::to_string(pass) + ".");
    EndProgram(1);
  }
  run.RunFileSize = byteCount;
}

RunFileReader::RunFileReader(const RunFileInfo& run, size_t capacity)
    : name_(run.RunFileName.Typed),
      identity_(run.Identity),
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
  if (filled_ - position_ < static_cast<size_t>(LargestEntrySize) && unread_ > 0) {
    RunFileFault fault = Refill();
    if (fault.Failed()) return fault;
  }
  if (filled_ == position_) return {};
  const uint8_t* next = Following();
  if (next == nullptr) return RunFileFault{0, true};
  entry = next;
  position_ += EntrySize(next);
  // The merge takes from up to eleven runs in turn, and their buffers fall out of the
  // cache between two turns: the entries after this one are asked for ahead.
  __builtin_prefetch(next + ReaderLookahead);
  return {};
}

const uint8_t* RunFileReader::Following() const {
  const uint8_t* next = buffer_.data() + position_;
  KeyEntry whole;
  return DecodeKeyEntry(next, filled_ - position_, whole) ? next : nullptr;
}

ErrorCode RunFileReader::Close() { return file_ ? file_->Close() : 0; }

}  // namespace qdx
