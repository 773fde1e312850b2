// Temporary run files: one per pass but the last, named TempDirectory + "QDXSPILL." +
// pass number, holding that pass's KeyEntries in KeyOrder back to back, with no header,
// count or end marker; when the run carries the records' text, each entry is followed by
// its carried part (engine/key_entry.h). A run's end is found by its RunFileSize, not by the file's end.
// This is their builder; run_file_reader.h reads them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "phases/file_names.h"
#include "platform/platform.h"
#include "sorter/chunked_writer.h"
#include "sorter/run_cleanup.h"
#include "sorter/runs/run_file_info.h"

namespace qdx {

// Which file `file`, just created, is; a failed query is a run-time error.
FileStatus RunFileIdentity(Console& console, File& file);

// Builds one run file, entry by entry in KeyOrder, sampling every RunSampleSpacing-th.
// The file is created owner-only, replacing whatever stands at the name, and listed in
// `created` before anything else can fail; a failure to create it ends the program
// (FailToCreateRunFile). Failed writes and a failed close are returned to the caller,
// who reports them.
class RunFileBuilder {
 public:
  RunFileBuilder(Platform& platform, CreatedFiles& created, const UserFileName& name);

  ErrorCode Add(const uint8_t* entry, size_t size) {
    if (entries_++ % RunSampleSpacing == 0) run_.Samples.Add(run_.RunFileSize, entry, size);
    ErrorCode code = writer_->Append(entry, size);
    if (code == 0) run_.RunFileSize += static_cast<int64_t>(size);
    return code;
  }
  // The entry followed by its record's carried part, `partSize` bytes at `part`; only the
  // entry is sampled.
  ErrorCode Add(const uint8_t* entry, size_t size, const uint8_t* part, size_t partSize) {
    run_.CarriesText = true;
    if (entries_++ % RunSampleSpacing == 0) run_.Samples.Add(run_.RunFileSize, entry, size);
    ErrorCode code = writer_->Append(entry, size);
    if (code == 0) code = writer_->Append(part, partSize);
    if (code == 0) run_.RunFileSize += static_cast<int64_t>(size + partSize);
    return code;
  }
  ErrorCode Flush() { return writer_->Flush(); }
  // The bytes the file has taken so far (ChunkedWriter::Written).
  uint64_t Written() const { return writer_->Written(); }
  File& Opened() { return *file_; }
  // Once every entry is flushed: the file's identity, taken now that it is whole, so
  // that a file put at the name later differs from it in inode, size or time, even when
  // the system gives it this one's inode again.
  void Seal(Console& console);
  ErrorCode Close() { return file_->Close(); }
  // The run as built: name, identity, size and samples.
  RunFileInfo Take() { return std::move(run_); }

 private:
  std::unique_ptr<File> file_;
  std::unique_ptr<ChunkedWriter> writer_;
  RunFileInfo run_;
  size_t entries_ = 0;
};

}  // namespace qdx
