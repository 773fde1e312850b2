// Temporary run files: one per pass but the last, named TempDirectory + "QDXSPILL." +
// pass number, holding that pass's KeyEntries in KeyOrder back to back, with no header,
// count or end marker. A run's end is found by its RunFileSize, not by the file's end.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "sorter/run_settings.h"
#include "sorter/passes/sort_state.h"

namespace qdx {

constexpr std::string_view TooManyFilesAdvice =
    "Too many files open simultaneously!  Change CONFIG.SYS to specify FILES=20.";

// RunFileReader::Open found another file at the run file's name than the one created
// there: it is not merged. No error number of the system is negative.
constexpr ErrorCode RunFileReplaced = -1;

// The run file `name` was replaced between its pass and the merge: the message, then
// the end of the program with exit code 1.
[[noreturn]] void FailForReplacedRun(Console& console, const UserFileName& name);

// Why a run file could not be read back: a failed read, or a file that holds fewer
// bytes than were written to it (or whose last entry is cut).
struct RunFileFault {
  ErrorCode SystemError = 0;  // the failed read's error number, else 0
  bool ShortFile = false;

  bool Failed() const { return SystemError != 0 || ShortFile; }
};

// The file `baseName` in `tempDirectory` (which ends with "/"), in both forms.
UserFileName TemporaryFileNameFor(const UserFileName& tempDirectory, std::string_view baseName);
// The run file of `pass` in `tempDirectory` (which ends with "/"), in both forms.
UserFileName RunFileNameFor(const UserFileName& tempDirectory, int32_t pass);

// Creating a run file failed: the "I/O error" line, the advice for a missing path or
// no free file handle, and the end of the program with exit code 1.
[[noreturn]] void FailToCreateRunFile(Console& console, ErrorCode code, const UserFileName& name);
// Writing a run file or an intermediate file failed: the full disk's message or the
// "I/O error" line, and the end of the program with exit code 1.
[[noreturn]] void FailToWriteTemporaryFile(Console& console, ErrorCode code);
// Opening a temporary file again for a merge failed: the advice when no file handle
// was free, else "I/O error E attempting to reopen " and `what`; then the end of the
// program with exit code 1.
[[noreturn]] void FailToReopen(Console& console, ErrorCode code, const std::string& what);

// A run file replaces whatever stands at its name, so a name that reaches a file of the
// user's (the input, output, control or sequence file; say an input called QDXSPILL.1
// in the temporary directory) would destroy it: such a run is refused, with its message
// and exit code 1, before anything is replaced.
void RefuseToReplaceUserFile(Platform& platform, const RunSettings& settings,
                             const UserFileName& runName);

// Which file `file`, just created, is; a failed query is a run-time error.
FileStatus RunFileIdentity(Console& console, File& file);

// Gathers small writes into large ones, since File is unbuffered. A failure is
// reported by the Append or Flush whose write failed, and by every call after it.
class ChunkedWriter {
 public:
  static constexpr size_t DefaultCapacity = 256 * 1024;
  explicit ChunkedWriter(File& file, size_t capacity = DefaultCapacity);

  // Inline for the common case: the sorter appends one small piece per entry or record.
  ErrorCode Append(const void* bytes, size_t count) {
    if (count > capacity_ - used_ || error_ != 0) return AppendSlowly(bytes, count);
    std::memcpy(buffer_.data() + used_, bytes, count);
    used_ += count;
    return 0;
  }
  ErrorCode Flush();
  // The bytes the file has taken so far; what a failed write leaves out comes after them.
  uint64_t Written() const { return written_; }

 private:
  ErrorCode AppendSlowly(const void* bytes, size_t count);

  File& file_;
  std::vector<uint8_t> buffer_;
  size_t capacity_;
  size_t used_ = 0;
  uint64_t written_ = 0;
  ErrorCode error_ = 0;
};

// Writes the sorted KeyArray of pass Totals.PassNumber to its run file and records the file's
// name and size in state.Runs. Every failure is reported on the console and ends the
// program with exit code 1; a partial file is left on the disk.
void WriteRunFile(Platform& platform, const RunSettings& settings, SortState& state);

// Reads one run file back, entry by entry, within its recorded size.
class RunFileReader {
 public:
  // Reads through a buffer of `capacity` bytes, at least two largest entries.
  explicit RunFileReader(const RunFileInfo& run, size_t capacity = 64 * 1024);

  // Opens the file for reading; the system's error number on failure, RunFileReplaced
  // when the file at the name is not the one created there.
  ErrorCode Open(FileSystem& fileSystem);
  // The next KeyEntry, valid until the following call, or null once the run is
  // exhausted. Fails with the read's error number, or as a short file when the file
  // holds fewer bytes than recorded or its last entry is cut.
  RunFileFault Next(const uint8_t*& entry);
  // The entry that the following Next will give, when it already lies whole in the
  // buffer; null otherwise. Valid as long as the entry Next gave.
  const uint8_t* Following() const;
  // The file opened, for reads by position (ReadAt), which leave Next's place as it is.
  File& Opened() { return *file_; }
  ErrorCode Close();

 private:
  RunFileFault Refill();

  std::string name_;  // as typed
  std::optional<FileStatus> identity_;
  std::unique_ptr<File> file_;
  size_t capacity_;
  std::vector<uint8_t> buffer_;  // taken at the first read: a merge may read by position only
  size_t position_ = 0;
  size_t filled_ = 0;
  int64_t unread_ = 0;  // bytes of the run not yet in the buffer
};

}  // namespace qdx
