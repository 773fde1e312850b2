#include "phases/records_ahead.h"

#include <algorithm>

namespace qdx {

bool RecordsAhead::AtEnd() {
  if (next_ < records_.size()) return false;
  if (ended_) return true;
  if (readError_ != 0) return false;
  ReadBlock();
  return AtEnd();
}

ErrorCode RecordsAhead::Next(const RecordAhead*& record) {
  if (next_ == records_.size()) return readError_;
  RecordAhead& taken = records_[next_++];
  if (!preparer_.Ready()) taken.Outcome = preparer_.PrepareRecordKey(taken.Text, taken.Key);
  record = &taken;
  return 0;
}

// The reader is asked exactly what the pass loop would ask it: AtEnd before every
// read. A block ends at the reader's end or at a failed read, which the loop meets
// once it has taken every record before it.
void RecordsAhead::ReadBlock() {
  records_.clear();
  text_.clear();
  next_ = 0;
  std::vector<size_t> starts;
  std::string_view line;
  while (records_.size() < blockRecords_) {
    if (input_.AtEnd()) {
      ended_ = true;
      break;
    }
    readError_ = input_.ReadLine(line);
    if (readError_ != 0) break;
    starts.push_back(text_.size());
    text_.insert(text_.end(), line.begin(), line.end());
    RecordAhead& record = records_.emplace_back();
    record.Location = input_.LineStart();
    record.LineLength = input_.LineLength();
  }
  // The text is placed once the block is read, when its storage moves no more.
  for (size_t i = 0; i < records_.size(); ++i) {
    size_t end = i + 1 < records_.size() ? starts[i + 1] : text_.size();
    records_[i].Text = std::string_view(text_.data() + starts[i], end - starts[i]);
  }
  PrepareKeys();
}

// Each thread prepares one range of the block. Without a loaded sequence the preparer
// writes its message and ends the program, which only the loop's thread may do, as the
// record is taken: then Next prepares each key.
void RecordsAhead::PrepareKeys() {
  if (!preparer_.Ready()) return;
  const size_t count = records_.size();
  const size_t parts = std::min<size_t>(pool_.Threads(), (count + 63) / 64);
  pool_.Run(parts, [&](size_t part) {
    for (size_t i = count * part / parts; i < count * (part + 1) / parts; ++i) {
      records_[i].Outcome = preparer_.PrepareRecordKey(records_[i].Text, records_[i].Key);
    }
  });
}

}  // namespace qdx
