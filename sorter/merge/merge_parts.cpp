#include "sorter/merge/merge_parts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "engine/key_entry.h"
#include "phases/memory_budget.h"
#include "sorter/merge/merge_heads.h"
#include "sorter/merge/repeated_keys.h"
#include "platform/task_pool.h"
#include "sorter/run_cleanup.h"

namespace qdx {

namespace {

// A part is about this much output, and there are at least a few parts a thread, so
// that a part that takes longer than the others holds up little. Parts of twice the
// size are no faster on the benchmark and take 3 MiB more.
constexpr uint64_t PartBytes = 64 * 1024;
constexpr size_t PartsPerThread = 4;
// Parts in flight (being merged, or merged and waiting to be written): their buffers
// are the memory the split merge takes beyond the single one.
constexpr size_t WindowPerThread = 2;
// One thread writes every part, at about the speed of several merging ones: the work is
// cut for at most this many merging threads. A merge of hundreds of runs waits on its
// mergers and gains from each one more (fourteen on fifteen cores merge 10,000,000
// records from 611 runs a tenth sooner than ten), but each holds a read buffer for every
// run: twelve keep the peak of such a merge within that of ten; more only wait for the
// writer and widen the window.
constexpr unsigned MostMergingThreads = 12;
// Runs of keys beside an input held in memory: the budget holds the input, and the
// merge keeps to a few tens of MiB.
constexpr MergeRoom KeysRoom{};
// Runs that carry their records' text, beside no input in memory: thousands of runs of
// entries about twice a record's size. A part's share of a run is then read in one or
// two reads rather than a dozen, and parts four times the size skip fewer entries
// before their first at each run (about two samples' spacing of entries a part and a
// run): on 1.1 GiB of 50-byte records that is a third less system time and a tenth
// less wall time, for about 200 MiB more, which a budget of 512 MiB or more leaves.
// The parts in flight then take up to a quarter of the budget (CutIntoParts).
constexpr MergeRoom CarriedRoom{64 * 1024, 16 * 1024 * 1024, 0, 4};
constexpr uint64_t SmallestBudgetForCarriedRoom = uint64_t{512} << 20;

constexpr size_t ReaderLookahead = 4 * 64;
constexpr size_t EntryLookahead = 8;

// The first sample of `samples` that is not before `splitter` in the order `direction`;
// Count() when none is.
size_t FirstSampleFrom(const RunSamples& samples, const uint8_t* splitter, KeyDirection direction) {
  size_t low = 0, high = samples.Count();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (CompareEntriesIn(direction, samples.Entry(middle), splitter) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// The first reference of the last pass whose entry is not before `splitter`.
size_t FirstKeyFrom(const SortState& state, const uint8_t* splitter) {
  auto before = [&](const SortReference& reference, const uint8_t* entry) {
    return CompareEntriesIn(state.Direction, state.Places()(reference.Entry), entry) < 0;
  };
  return static_cast<size_t>(
      std::lower_bound(state.KeyArray.begin(), state.KeyArray.end(), splitter, before) -
      state.KeyArray.begin());
}

// A run's share of a part, by the samples: the bytes from Begin to End hold every entry
// of the part (and up to a sample spacing of entries before and after it); the entries
// before CheckFrom all come before the part's upper splitter.
struct RunRange {
  uint64_t Begin = 0;
  uint64_t CheckFrom = 0;
  uint64_t End = 0;
};

// `lower` and `upper` are the part's splitters, null for none, in the order `direction`.
RunRange RangeOf(const RunFileInfo& run, const uint8_t* lower, const uint8_t* upper, KeyDirection direction) {
  const RunSamples& samples = run.Samples;
  RunRange range;
  range.End = static_cast<uint64_t>(run.RunFileSize);
  range.CheckFrom = range.End;
  if (lower != nullptr) {
    // Every entry before the last sample that comes before `lower` comes before it too.
    size_t first = FirstSampleFrom(samples, lower, direction);
    if (first > 0) range.Begin = static_cast<uint64_t>(samples.Offsets[first - 1]);
  }
  if (upper != nullptr) {
    // Every entry from the first sample not before `upper` on is not before it either.
    size_t first = FirstSampleFrom(samples, upper, direction);
    if (first < samples.Count()) range.End = static_cast<uint64_t>(samples.Offsets[first]);
    range.CheckFrom = first > 0 ? static_cast<uint64_t>(samples.Offsets[first - 1]) : 0;
  }
  return range;
}

// Reads the entries of one part from a run file by position, in its own buffer, so
// that any number of readers share the file: the entries of the range from the first
// that is not before the lower splitter up to the first that is not before the upper.
class RangeReader {
 public:
  // `largest` bounds the buffer (never below two of the largest key entries); the run
  // is in the order `direction`.
  void Start(File& file, const RunRange& range, const uint8_t* lower, const uint8_t* upper, bool carriesText,
             size_t largest, KeyDirection direction) {
    file_ = &file;
    direction_ = direction;
    carriesText_ = carriesText;
    next_ = entryOffset_ = range.Begin;
    checkFrom_ = range.CheckFrom;
    end_ = range.End;
    lower_ = lower;
    upper_ = upper;
    position_ = filled_ = 0;
    done_ = range.Begin >= range.End;
    const uint64_t wanted = std::clamp<uint64_t>(range.End - std::min(range.Begin, range.End),
                                                 2 * LargestEntrySize,
                                                 std::max<size_t>(largest, 2 * LargestEntrySize));
    if (buffer_.size() < wanted) buffer_.resize(static_cast<size_t>(wanted));
  }

  // The next entry of the part, valid until the following call, or null after its
  // last. False when the file could not be read, holds less than the range, or holds a
  // cut entry.
  bool Next(const uint8_t*& entry) {
    entry = nullptr;
    while (!done_) {
      const size_t largest = static_cast<size_t>(LargestEntrySize) + (carriesText_ ? CarriedPartHeader : 0);
      if (filled_ - position_ < largest && next_ < end_ && !Refill()) return false;
      if (position_ == filled_) break;
      // An entry whose carried text runs past the buffer: read on, the buffer grown.
      size_t size = WholeSize();
      while (filled_ - position_ < size && next_ < end_) {
        if (size > buffer_.size()) buffer_.resize(std::max(size, 2 * buffer_.size()));
        if (!Refill()) return false;
        size = WholeSize();
      }
      if (filled_ - position_ < size) return false;
      const uint8_t* found = buffer_.data() + position_;
      const uint64_t offset = entryOffset_;
      position_ += size;
      entryOffset_ += size;
      if (lower_ != nullptr) {
        if (CompareEntriesIn(direction_, found, lower_) < 0) continue;
        lower_ = nullptr;  // the rest of the run is not before it either
      }
      if (upper_ != nullptr && offset >= checkFrom_ && CompareEntriesIn(direction_, found, upper_) >= 0) break;
      __builtin_prefetch(found + ReaderLookahead);
      entry = found;
      return true;
    }
    done_ = true;
    return true;
  }

 private:
  // The size of the entry at the buffer's position as far as the bytes at hand tell it.
  size_t WholeSize() const {
    return RunEntrySizeWithin(buffer_.data() + position_, filled_ - position_, carriesText_);
  }

  bool Refill() {
    const size_t kept = filled_ - position_;
    std::memmove(buffer_.data(), buffer_.data() + position_, kept);
    position_ = 0;
    filled_ = kept;
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(end_ - next_, buffer_.size() - kept));
    while (wanted > 0) {
      size_t moved = 0;
      if (file_->ReadAt(next_, buffer_.data() + filled_, wanted, moved) != 0 || moved == 0) return false;
      filled_ += moved;
      next_ += moved;
      wanted -= moved;
    }
    return true;
  }

  File* file_ = nullptr;
  uint64_t next_ = 0;         // the file offset of the byte after the buffer's last
  uint64_t entryOffset_ = 0;  // the file offset of the entry at position_
  uint64_t checkFrom_ = 0;
  uint64_t end_ = 0;
  const uint8_t* lower_ = nullptr;  // null once an entry not before it was found
  const uint8_t* upper_ = nullptr;
  bool done_ = true;
  bool carriesText_ = false;
  KeyDirection direction_ = KeyDirection::Ascending;
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
  size_t filled_ = 0;
};

// Merges parts on one thread: a reader for each run, kept from part to part.
class PartMerger {
 public:
  PartMerger(const PartedMergeInput& input, const MergeParts& parts)
      : input_(input), parts_(parts), readers_(input.Runs.size()) {}

  // Merges `part` into `output`; false after a fault of a run (a failed or short read,
  // a cut entry). A unique sort's part begins a run of equal keys (MergeParts).
  bool Merge(size_t part, MergedRecords& output) {
    output.Clear();
    repeated_.Forget();
    const RecordCopier* copier = input_.Copier;
    const bool unique = input_.Unique;
    if (copier != nullptr) {
      return MergeInto(part, [&](const uint8_t* entry, uint32_t source) {
        if (unique && repeated_.Repeats(entry)) return output.Took(source);
        const size_t start = output.Size();
        (void)copier->CopyLine(entry, output);
        output.EndRecord(start, source);
      });
    }
    return MergeInto(part, [&](const uint8_t* entry, uint32_t source) {
      if (unique && repeated_.Repeats(entry)) return output.Took(source);
      const size_t start = output.Size();
      (void)output.Append(entry, EntrySize(entry));
      output.EndRecord(start, source);
    });
  }

 private:
  template <typename Emit>
  bool MergeInto(size_t part, Emit&& emit) {
    const uint8_t* lower = part > 0 ? parts_.Splitters[part - 1] : nullptr;
    const uint8_t* upper = part + 1 < parts_.Count() ? parts_.Splitters[part] : nullptr;
    const SortState& state = input_.State;
    const RecordCopier* copier = input_.Copier;
    const size_t runs = readers_.size();
    const MergeRoom& room = parts_.Room;
    const size_t largest = std::min(room.LargestRangeBuffer, room.MergerRangeBytes / std::max<size_t>(runs, 1));
    for (size_t k = 0; k < runs; ++k) {
      readers_[k].Start(input_.Sources[k].Run->Opened(), RangeOf(input_.Runs[k], lower, upper, state.Direction),
                        lower, upper, input_.Runs[k].CarriesText, largest, state.Direction);
    }
    // The runs' ranges read by position, the last pass's KeyArray from `position` to
    // `end`; every head's record is asked for as soon as it is known.
    size_t position = lower != nullptr ? FirstKeyFrom(state, lower) : 0;
    const size_t end = upper != nullptr ? FirstKeyFrom(state, upper) : state.KeyArray.size();
    const EntryPlaces places = state.Places();
    auto next = [&](size_t k, const uint8_t*& entry) -> RunFileFault {
      entry = nullptr;
      if (k == runs) {
        if (position < end) {
          if (position + EntryLookahead < end) {
            __builtin_prefetch(places(state.KeyArray[position + EntryLookahead].Entry));
          }
          entry = places(state.KeyArray[position++].Entry);
        }
      } else if (!readers_[k].Next(entry)) {
        return {0, true};
      }
      if (entry != nullptr && copier != nullptr) copier->Prefetch(entry);
      return {};
    };
    return !qdx::Merge(runs + 1, state.Direction, next, emit, [](uint32_t, const uint8_t*) {}).Failed();
  }

  const PartedMergeInput& input_;
  const MergeParts& parts_;
  std::vector<RangeReader> readers_;
  RepeatedKeys repeated_;
};

// Sets the count of records written from `from` to `to`. A terminal shows the count
// every so many updates, so it is given every count between, as a merge of one thread
// gives them and at its pace; elsewhere only the last one shows.
void ShowRecordsWritten(Console& console, int64_t from, int64_t to) { console.SetCounterSteps(from, to); }

// What a part's task gives back beside its records.
enum class PartFault { None, RunFault, MemoryRefused };

// The state of a part in flight, kept from part to part: part p uses slot p % window,
// which the part before it in that slot has left, since it was taken before part p
// was added.
struct PartSlot {
  MergedRecords Records;
};

// The mergers, one for each task merging at a time: a merger holds a reader's buffer for
// every run, which the parts waiting to be written need not keep.
class Mergers {
 public:
  Mergers(const PartedMergeInput& input, const MergeParts& parts) : input_(input), parts_(parts) {}
  std::unique_ptr<PartMerger> Take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<PartMerger> merger = std::move(free_.back());
        free_.pop_back();
        return merger;
      }
    }
    return std::make_unique<PartMerger>(input_, parts_);
  }
  // Kept for the next task; dropped when there is no room to keep it.
  void Give(std::unique_ptr<PartMerger> merger) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      free_.push_back(std::move(merger));
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  const PartedMergeInput& input_;
  const MergeParts& parts_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PartMerger>> free_;
};

// Each splitter in its place made the first entry its key could have, at location 0,
// one splitter for each key: no run of equal keys then straddles two parts, and each
// part leaves out its own repeated keys.
void AlignToKeys(MergeParts& parts) {
  std::vector<const uint8_t*> aligned;
  for (const uint8_t* splitter : parts.Splitters) {
    if (!aligned.empty() && CompareEntryKeysAfter(aligned.back(), splitter, 0) == 0) continue;
    auto entry = std::make_unique<uint8_t[]>(EntrySize(splitter));
    EncodeKeyEntry(entry.get(), 0, splitter + KeyEntryKeyOffset, EntryKeyLength(splitter));
    aligned.push_back(entry.get());
    parts.Owned.push_back(std::move(entry));
  }
  parts.Splitters = std::move(aligned);
}

}  // namespace

MergeParts CutIntoParts(const PartedMergeInput& input, const RunSettings& settings,
                        unsigned threads) {
  threads = std::min(threads, MostMergingThreads);
  MergeParts parts;
  const SortState& state = input.State;
  // The entries and the output, as the samples and the sizes tell them.
  size_t samples = (state.KeyArray.size() + RunSampleSpacing - 1) / RunSampleSpacing;
  uint64_t bytes = state.KeyMemoryUsed;
  for (const RunFileInfo& run : input.Runs) {
    if (run.RunFileSize > 0 && (run.Samples.Count() == 0 || run.Samples.Offsets[0] != 0)) return parts;
    samples += run.Samples.Count();
    bytes += static_cast<uint64_t>(run.RunFileSize);
  }
  // Runs that carry text hold about the output's bytes, and a little more.
  if (input.Copier != nullptr && input.Copier->Held()) bytes = input.Copier->HeldSize();
  const size_t entries = samples * RunSampleSpacing;
  if (entries < settings.SmallestSharedMerge) return parts;
  const size_t sources = input.Runs.size() + 1;
  size_t count = std::max<size_t>(PartsPerThread * threads, static_cast<size_t>(bytes / PartBytes));
  const bool carried = !input.Runs.empty() && input.Runs.front().CarriesText &&
                       settings.LargestHeldInput + HeldRunMemory >= SmallestBudgetForCarriedRoom;
  parts.Room = carried ? CarriedRoom : KeysRoom;
  const size_t perSource = settings.PartEntriesPerSource * parts.Room.PartEntriesScale;
  count = std::min(count, entries / std::max<size_t>(perSource * sources, 1));
  if (carried) {
    // The output is the text the runs carry: their bytes less each entry's key entry
    // and header, as the samples' sizes tell them.
    uint64_t sampledBytes = 0, sampled = 0;
    for (const RunFileInfo& run : input.Runs) {
      sampledBytes += run.Samples.Bytes.size();
      sampled += run.Samples.Count();
    }
    const uint64_t overhead = sampled == 0 ? 0 : (sampledBytes / sampled + CarriedPartHeader) * entries;
    bytes = bytes > overhead ? bytes - overhead : bytes / 2;
    // The parts held at once stay within a quarter of the budget whatever the input's
    // size: a larger input is cut into more parts, each with fewer entries of a run.
    parts.Room.PartsInFlightBytes = static_cast<size_t>((settings.LargestHeldInput + HeldRunMemory) / 4);
    const uint64_t held = uint64_t{threads} + 1;
    count = std::max<size_t>(count, static_cast<size_t>(held * bytes / parts.Room.PartsInFlightBytes + 1));
  }
  count = std::min(count, samples);
  if (count < 2) return parts;

  std::vector<const uint8_t*> all;
  all.reserve(samples);
  for (const RunFileInfo& run : input.Runs) {
    for (size_t s = 0; s < run.Samples.Count(); ++s) all.push_back(run.Samples.Entry(s));
  }
  for (size_t k = 0; k < state.KeyArray.size(); k += RunSampleSpacing) {
    all.push_back(state.Places()(state.KeyArray[k].Entry));
  }
  std::sort(all.begin(), all.end(), EntryOrder{state.Direction});
  for (size_t p = 1; p < count; ++p) parts.Splitters.push_back(all[p * all.size() / count]);
  if (input.Unique) AlignToKeys(parts);
  parts.ExpectedBytes = bytes / parts.Count();
  return parts;
}

void MergedRecords::Grow(size_t needed) {
  size_t capacity = std::max({needed, 2 * capacity_, size_t{4096}});
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
  if (used_ > 0) std::memcpy(bytes.get(), bytes_.get(), used_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

RunFileFault SingleMergeReads::Start() {
  for (size_t k = 0; k < sources_.size(); ++k) {
    RunFileFault fault = TakeNextEntry(state_, sources_[k], heads_[k]);
    if (fault.Failed()) return fault;
  }
  return {};
}

RunFileFault SingleMergeReads::CatchUp() {
  for (size_t k = 0; k < sources_.size(); ++k) {
    for (; taken_[k] > 0; --taken_[k]) {
      RunFileFault fault = TakeNextEntry(state_, sources_[k], heads_[k]);
      if (fault.Failed()) return fault;
    }
  }
  return {};
}

LoserTree SingleMergeReads::Tournament() const {
  std::vector<MergeHead> heads(sources_.size());
  for (size_t k = 0; k < sources_.size(); ++k) {
    heads[k].Source = static_cast<uint32_t>(k);
    heads[k].Set(heads_[k] != nullptr ? heads_[k] : ExhaustedEntry(state_.Direction));
  }
  return LoserTree(std::move(heads), state_.Direction);
}

void OutputAsOneThread::Write(const MergedRecords& records, SingleMergeReads* reads) {
  const uint8_t* bytes = records.Data();
  const std::vector<uint32_t>& lengths = records.Lengths();
  size_t appended = 0;
  const ErrorCode code = writer_.AppendRecords(bytes, lengths.data(), lengths.size(), lineEnd_, appended);
  if (code != 0) {
    ShowRecordsWritten(console_, records_, records_ + static_cast<int64_t>(appended));
    RuntimeError(console_, code, place_);
  }
  if (reads != nullptr) {
    const std::vector<uint64_t>& fromSource = records.FromSource();
    for (size_t source = 0; source < fromSource.size(); ++source) {
      reads->Took(static_cast<uint32_t>(source), fromSource[source]);
    }
  }
  ShowRecordsWritten(console_, records_, records_ + static_cast<int64_t>(lengths.size()));
  records_ += static_cast<int64_t>(lengths.size());
}

void OutputAsOneThread::Write(const uint8_t* entry, const RecordCopier* copier) {
  ErrorCode code = copier != nullptr ? copier->CopyLine(entry, writer_)
                                     : writer_.Append(entry, EntrySize(entry));
  if (code != 0) RuntimeError(console_, code, place_);
  ++records_;
  console_.SetCounter(records_);
}

void OutputAsOneThread::Finish() {
  ErrorCode code = writer_.Flush();
  if (code != 0) RuntimeError(console_, code, place_);
}

PartedMergeEnd WriteMergedParts(Platform& platform, const PartedMergeInput& input,
                                const MergeParts& parts, OutputAsOneThread& output,
                                SingleMergeReads& reads) {
  const unsigned threads = std::min(platform.pool.WantedThreads(), MostMergingThreads);
  // A part's output is about the expected size, as the samples spread the entries.
  const size_t room = static_cast<size_t>(parts.ExpectedBytes + parts.ExpectedBytes / 4);
  const size_t fitting = std::max<size_t>(parts.Room.PartsInFlightBytes / std::max<size_t>(room, 1), threads + 1);
  const size_t window = std::min({parts.Count(), WindowPerThread * threads, fitting});
  std::vector<std::unique_ptr<PartSlot>> slots;
  for (size_t s = 0; s < window; ++s) {
    slots.push_back(std::make_unique<PartSlot>());
    slots.back()->Records.Reserve(room);
  }
  Mergers mergers(input, parts);
  // Declared after the slots, which its tasks use until it is gone.
  OrderedTasks<PartFault> tasks(platform.pool, window);
  size_t added = 0;
  auto add = [&] {
    PartSlot& slot = *slots[added % window];
    const size_t part = added++;
    tasks.Add([&slot, &mergers, part]() -> PartFault {
      try {
        std::unique_ptr<PartMerger> merger = mergers.Take();
        const bool merged = merger->Merge(part, slot.Records);
        mergers.Give(std::move(merger));
        return merged ? PartFault::None : PartFault::RunFault;
      } catch (const std::bad_alloc&) {
        return PartFault::MemoryRefused;
      }
    });
  };
  for (size_t part = 0; part < parts.Count(); ++part) {
    PartFault fault = PartFault::None;
    try {
      while (added < parts.Count() && !tasks.Full()) add();
      StopIfInterrupted(platform);
      fault = tasks.Take();
    } catch (const std::bad_alloc&) {
      fault = PartFault::MemoryRefused;  // no room for a task: the reads stand between parts
    }
    StopIfInterrupted(platform);
    if (fault != PartFault::None) return {true};
    output.Write(slots[part % window]->Records, &reads);
  }
  output.Finish();
  return {};
}

}  // namespace qdx
