// Reading a run file back (run_file_writer.h has its format), entry by entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sorter/runs/run_file_info.h"

namespace qdx {

// RunFileReader::Open found another file at the run file's name than the one created
// there: it is not merged. No error number of the system is negative.
constexpr ErrorCode RunFileReplaced = -1;

// Why a run file could not be read back: a failed read, or a file that holds fewer
// bytes than were written to it (or whose last entry is cut).
struct RunFileFault {
  ErrorCode SystemError = 0;  // the failed read's error number, else 0
  bool ShortFile = false;

  bool Failed() const { return SystemError != 0 || ShortFile; }
};

// Reads one run file back, entry by entry, within its recorded size.
class RunFileReader {
 public:
  // Reads through a buffer of `capacity` bytes, at least two largest entries; grown to
  // hold an entry whose carried text is longer.
  explicit RunFileReader(const RunFileInfo& run, size_t capacity = 64 * 1024);

  // Opens the file for reading; the system's error number on failure, RunFileReplaced
  // when the file at the name is not the one created there.
  ErrorCode Open(FileSystem& fileSystem);
  // The next KeyEntry (with its carried part when the run carries text), valid until
  // the following call, or null once the run is exhausted. Fails with the read's error number, or as a short file when the file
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
  size_t WholeSize() const;

  std::string name_;  // as typed
  std::optional<FileStatus> identity_;
  bool carriesText_;
  std::unique_ptr<File> file_;
  size_t capacity_;
  std::vector<uint8_t> buffer_;  // taken at the first read: a merge may read by position only
  size_t position_ = 0;
  size_t filled_ = 0;
  int64_t unread_ = 0;  // bytes of the run not yet in the buffer
};

}  // namespace qdx
