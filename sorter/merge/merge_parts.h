// The last merge on several threads: the key range cut into parts at entries taken from
// the runs' samples, each part merged by a task of the pool into a buffer, and the
// buffers written in part order by the calling thread. Neither order of the merge ties
// two entries, so the parts hold exactly what the single merge writes, in its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "sorter/merge/merge_records.h"
#include "sorter/merge/merge_sources.h"
#include "sorter/chunked_writer.h"
#include "sorter/runs/run_file_reader.h"
#include "sorter/run_settings.h"
#include "sorter/passes/sort_state.h"

namespace qdx {

// What is merged: the runs (the last merge's files, opened and checked) and the last
// pass in memory, with what the output is made of.
struct PartedMergeInput {
  const SortState& State;
  const std::vector<RunFileInfo>& Runs;
  // The runs' sources in the order of Runs; only their files are used (by ReadAt), so
  // the sources are left as opened, for a merge of them from the start.
  std::vector<MergeSource>& Sources;
  // Copies the text records, which must be held in memory; null for /KEYS output.
  const RecordCopier* Copier;
  // Only the first entry of each run of equal keys is written (RunSettings::Unique).
  bool Unique = false;
};

// What the shared merge may hold beyond the single one: each merging thread's range
// buffers (a reader holds about a part's share of its run, in a buffer of at most
// LargestRangeBuffer; with many runs each buffer is smaller, so that the merge's memory
// stays the same whatever the input's size, and a range larger than its buffer is read
// in several steps), and the parts' outputs held at once (but one part a thread and
// one more: large parts are taken fewer at a time). Parts are cut at least
// PartEntriesScale times RunSettings::PartEntriesPerSource entries for each source.
struct MergeRoom {
  size_t LargestRangeBuffer = 16 * 1024;
  size_t MergerRangeBytes = 4 * 1024 * 1024;
  size_t PartsInFlightBytes = 32 * 1024 * 1024;
  size_t PartEntriesScale = 1;
};

// The cut of the merge into parts. Part p holds the entries e with
// Splitters[p - 1] <= e < Splitters[p] in the merge's order, the first part every entry
// before Splitters[0] and the last every entry from its last one on. For a unique sort
// every splitter is the first entry its key could have (location 0), so that each run
// of equal keys lies in one part.
struct MergeParts {
  std::vector<const uint8_t*> Splitters;
  std::vector<std::unique_ptr<uint8_t[]>> Owned;  // splitters made here, not samples
  uint64_t ExpectedBytes = 0;  // the output of a part, about
  MergeRoom Room;
  size_t Count() const { return Splitters.size() + 1; }
};

// The parts for `threads` threads (at most a few of them merge): at least a few parts
// a thread, each of about 64 KB of output so that the window of parts in flight stays
// within its room, and each large enough (RunSettings::PartEntriesPerSource, scaled by
// the room chosen for the runs) that what
// a part costs in each run, a read and the entries skipped at its start, stays small
// beside its merge. One part when the merge is too small to share
// (RunSettings::SmallestSharedMerge) or when a run has no samples. The splitters point
// into the runs' samples and the KeyMemory, or into the parts' own entries.
MergeParts CutIntoParts(const PartedMergeInput& input, const RunSettings& settings,
                        unsigned threads);

// What a part of the merge held, merged away from the output: the records' bytes one
// after another and each record's length, its line end included.
class MergedRecords {
 public:
  // Throws std::bad_alloc when the memory is refused; else 0.
  ErrorCode Append(const void* bytes, size_t count) {
    if (count == 0) return 0;  // an empty record's text may be at no address
    if (count > capacity_ - used_) Grow(used_ + count);
    std::memcpy(bytes_.get() + used_, bytes, count);
    used_ += count;
    return 0;
  }
  // Ends the record begun at `start` (the Size() before its bytes), taken from the
  // merge's source `source`.
  void EndRecord(size_t start, uint32_t source = 0) {
    lengths_.push_back(static_cast<uint32_t>(used_ - start));
    Took(source);
  }
  // An entry taken from `source` and left out of the output.
  void Took(uint32_t source) {
    if (source >= fromSource_.size()) fromSource_.resize(source + 1, 0);
    ++fromSource_[source];
  }
  void Clear() {
    used_ = 0;
    lengths_.clear();
    fromSource_.assign(fromSource_.size(), 0);
  }
  // Room for `count` bytes at once: a buffer that is never grown leaves no smaller ones
  // behind it in the memory of the thread that grew it.
  void Reserve(size_t count) {
    if (count > capacity_) Grow(count);
  }
  const uint8_t* Data() const { return bytes_.get(); }
  size_t Size() const { return used_; }
  const std::vector<uint32_t>& Lengths() const { return lengths_; }
  // The entries taken from each source, by the source's number, those left out included.
  const std::vector<uint64_t>& FromSource() const { return fromSource_; }

 private:
  void Grow(size_t needed);

  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  size_t used_ = 0;
  std::vector<uint32_t> lengths_;
  std::vector<uint64_t> fromSource_;
};

// The single merge's reads of its sources, made in step with the records written by a
// shared merge: after each record the source it came from is read on, as the single
// merge reads it, so that the runs are read in the same pieces and a run's fault is met
// after the same record, with what the output holds then the same. The sources are left
// where the single merge would stand, for it to go on from there.
class SingleMergeReads {
 public:
  SingleMergeReads(const SortState& state, std::vector<MergeSource>& sources)
      : state_(state), sources_(sources), heads_(sources.size(), nullptr), taken_(sources.size(), 0) {}
  // The first entry of every source, as the merge's tournament begins.
  RunFileFault Start();
  // A record of `source` written. The source is read on past it only when the single
  // merge is to go on from here (CatchUp): while the parts go well their tasks have read
  // every byte the single merge would, and this thread has only the writing to do.
  void Took(uint32_t source, uint64_t records = 1) { taken_[source] += records; }
  // Every source read on past the records taken from it, as the single merge would
  // stand after writing them; the first fault met.
  RunFileFault CatchUp();
  // The tournament over the sources' heads as they stand.
  LoserTree Tournament() const;

 private:
  const SortState& state_;
  std::vector<MergeSource>& sources_;
  std::vector<const uint8_t*> heads_;
  std::vector<uint64_t> taken_;  // records written and not yet read past, per source
};

// The output written by the calling thread as the single merge writes it: each record
// handed to a ChunkedWriter of the single merge's size in the same pieces (its text,
// then its line end), so that the file takes the same writes, a failure is met at the
// same one and reported at the same count of records written, and the console's
// counter is set at the same counts. A failed write ends the program at `place`.
class OutputAsOneThread {
 public:
  // `lineEnd` is the bytes of the line end that ends each text record, none for /KEYS.
  OutputAsOneThread(Console& console, File& file, size_t lineEnd, std::string_view place)
      : console_(console), writer_(file), lineEnd_(lineEnd), place_(place) {}

  // The records of a part, noted in `reads` as taken from their sources. A failed write
  // ends the program, and the reads are not wanted again.
  void Write(const MergedRecords& records, SingleMergeReads* reads = nullptr);
  // One record: the text record of `entry` copied by `copier`, or the entry itself
  // when there is none.
  void Write(const uint8_t* entry, const RecordCopier* copier);
  // The rest written out.
  void Finish();
  int64_t Records() const { return records_; }

 private:
  Console& console_;
  ChunkedWriter writer_;
  size_t lineEnd_;
  std::string_view place_;
  int64_t records_ = 0;
};

// How a shared merge ended when it did not end the program: written whole, or stopped
// at a part's fault with the parts before it written.
struct PartedMergeEnd {
  bool Stopped = false;
  // A part's fault, memory refused included, is not met again: the single merge goes
  // on from where the shared one stopped, and nothing is written twice.
  bool ResourceFault() const { return false; }
};

// Writes the merge of `input` in `parts` to `output`, the parts merged as tasks of the
// platform's pool within a bounded window and written in part order by this thread,
// which notes in `reads` the source of every record written: a failed write ends the
// program as in the single merge. When a part's task meets a fault (a failed or short
// read, a cut entry, memory refused), the parts before it are written and the fault
// returned: the single merge goes on from there, once `reads` has caught up with what
// was written. A signal ends the program as the single merge's checks do.
PartedMergeEnd WriteMergedParts(Platform& platform, const PartedMergeInput& input,
                                const MergeParts& parts, OutputAsOneThread& output,
                                SingleMergeReads& reads);

}  // namespace qdx
