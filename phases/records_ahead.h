// The input's records read ahead of the pass loop in blocks, their keys prepared on
// all the pool's threads. The loop sees the reader's own answers in the reader's own
// order: AtEnd, Next and Error report the end and every failure at the record where a
// reader used record by record would report it, so that what the loop writes and when
// it stops are those of a single-threaded run.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "phases/key_field.h"
#include "phases/worker_threads.h"
#include "text/text_reader.h"

namespace qdx {

// One record as read, with its prepared key.
struct RecordAhead {
  std::string_view Text;  // at most 255 characters; valid until the next AtEnd
  uint64_t Location = 0;  // the byte offset of its line
  uint64_t LineLength = 0;  // the whole line's length without its line end
  KeyOutcome Outcome = KeyOutcome::KeyBuilt;
  InternalKey Key;
};

class RecordsAhead {
 public:
  // With one thread a block is one record: the reader is then used exactly as by a
  // loop without read-ahead, which the runs of more threads are compared with.
  RecordsAhead(TextReader& input, const KeyPreparer& preparer, WorkerPool& pool)
      : input_(input), preparer_(preparer), pool_(pool), blockRecords_(pool.Threads() > 1 ? 4096 : 1) {}

  // As TextReader::AtEnd at this record.
  bool AtEnd();
  // The next record, after AtEnd answered false: 0, or the error number of the read
  // that failed in its place.
  ErrorCode Next(const RecordAhead*& record);
  // As TextReader::Error at this record.
  ErrorCode Error() const { return ended_ && next_ == records_.size() ? input_.Error() : 0; }

 private:
  void ReadBlock();
  void PrepareKeys();

  TextReader& input_;
  const KeyPreparer& preparer_;
  WorkerPool& pool_;
  const size_t blockRecords_;
  std::vector<RecordAhead> records_;
  std::vector<char> text_;  // the records' characters, back to back
  size_t next_ = 0;
  bool ended_ = false;         // the reader's AtEnd answered true after the block
  ErrorCode readError_ = 0;    // the read after the block failed with this
};

}  // namespace qdx
