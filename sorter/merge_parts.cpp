#include "sorter/merge_parts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/key_entry.h"
#include "sorter/merge_heads.h"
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
// One thread writes every part, at about the speed of several merging ones: more
// threads than this only wait for it (a merge of hundreds of runs still gains up to
// about ten), and starting them costs more than they gain.
constexpr unsigned MostMergingThreads = 10;
// A reader holds about a part's share of its run, read in pieces of at most this.
constexpr size_t LargestRangeBuffer = 16 * 1024;
constexpr size_t ReaderLookahead = 4 * 64;
constexpr size_t EntryLookahead = 8;
// How often the writing thread looks for a signal while it waits for a part.
constexpr std::chrono::milliseconds SignalPoll{10};

// The output of one part, grown as needed and reused from part to part.
class PartBuffer {
 public:
  ErrorCode Append(const void* bytes, size_t count) {
    if (count == 0) return 0;  // an empty record's text may be at no address
    if (count > capacity_ - used_) Grow(used_ + count);
    std::memcpy(bytes_.get() + used_, bytes, count);
    used_ += count;
    return 0;
  }
  void Clear() { used_ = 0; }
  // Room for `count` bytes at once: a buffer that is never grown leaves no smaller ones
  // behind it in the memory of the thread that grew it.
  void Reserve(size_t count) {
    if (count > capacity_) Grow(count);
  }
  const uint8_t* Data() const { return bytes_.get(); }
  size_t Size() const { return used_; }

 private:
  // Throws std::bad_alloc when the memory is refused.
  void Grow(size_t needed) {
    size_t capacity = std::max({needed, 2 * capacity_, size_t{4096}});
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
    if (used_ > 0) std::memcpy(bytes.get(), bytes_.get(), used_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }

  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

// The first sample of `samples` that is not before `splitter`; Count() when none is.
size_t FirstSampleFrom(const RunSamples& samples, const uint8_t* splitter) {
  size_t low = 0, high = samples.Count();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (CompareKeyEntries(samples.Entry(middle), splitter) < 0) {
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
    return CompareKeyEntries(state.KeyMemory + reference.Entry, entry) < 0;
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

// `lower` and `upper` are the part's splitters, null for none.
RunRange RangeOf(const RunFileInfo& run, const uint8_t* lower, const uint8_t* upper) {
  const RunSamples& samples = run.Samples;
  RunRange range;
  range.End = static_cast<uint64_t>(run.RunFileSize);
  range.CheckFrom = range.End;
  if (lower != nullptr) {
    // Every entry before the last sample that comes before `lower` comes before it too.
    size_t first = FirstSampleFrom(samples, lower);
    if (first > 0) range.Begin = static_cast<uint64_t>(samples.Offsets[first - 1]);
  }
  if (upper != nullptr) {
    // Every entry from the first sample not before `upper` on is not before it either.
    size_t first = FirstSampleFrom(samples, upper);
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
  void Start(File& file, const RunRange& range, const uint8_t* lower, const uint8_t* upper) {
    file_ = &file;
    next_ = entryOffset_ = range.Begin;
    checkFrom_ = range.CheckFrom;
    end_ = range.End;
    lower_ = lower;
    upper_ = upper;
    position_ = filled_ = 0;
    done_ = range.Begin >= range.End;
    const uint64_t wanted = std::clamp<uint64_t>(range.End - std::min(range.Begin, range.End),
                                                 2 * LargestEntrySize, LargestRangeBuffer);
    if (buffer_.size() < wanted) buffer_.resize(static_cast<size_t>(wanted));
  }

  // The next entry of the part, valid until the following call, or null after its
  // last. False when the file could not be read, holds less than the range, or holds a
  // cut entry.
  bool Next(const uint8_t*& entry) {
    entry = nullptr;
    while (!done_) {
      if (filled_ - position_ < static_cast<size_t>(LargestEntrySize) && next_ < end_ && !Refill()) {
        return false;
      }
      if (position_ == filled_) break;
      const uint8_t* found = buffer_.data() + position_;
      KeyEntry whole;
      if (!DecodeKeyEntry(found, filled_ - position_, whole)) return false;
      const uint64_t offset = entryOffset_;
      position_ += whole.Size();
      entryOffset_ += whole.Size();
      if (lower_ != nullptr) {
        if (CompareKeyEntries(found, lower_) < 0) continue;
        lower_ = nullptr;  // the rest of the run is not before it either
      }
      if (upper_ != nullptr && offset >= checkFrom_ && CompareKeyEntries(found, upper_) >= 0) break;
      __builtin_prefetch(found + ReaderLookahead);
      entry = found;
      return true;
    }
    done_ = true;
    return true;
  }

 private:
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
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
  size_t filled_ = 0;
};

// Merges parts on one thread: a reader for each run, kept from part to part.
class PartMerger {
 public:
  PartMerger(const PartedMergeInput& input, const MergeParts& parts)
      : input_(input), parts_(parts), readers_(input.Runs.size()) {}

  // Merges `part` into `output`, counting its `records`; false after a fault of a run.
  bool Merge(size_t part, PartBuffer& output, int64_t& records) {
    output.Clear();
    records = 0;
    const RecordCopier* copier = input_.Copier;
    if (copier != nullptr) {
      return MergeInto(part, records, [&](const uint8_t* entry) {
        (void)copier->CopyHeldLine(EntryLocation(entry), output);
      });
    }
    return MergeInto(part, records,
                     [&](const uint8_t* entry) { (void)output.Append(entry, EntrySize(entry)); });
  }

 private:
  template <typename Emit>
  bool MergeInto(size_t part, int64_t& records, Emit&& emit) {
    const uint8_t* lower = part > 0 ? parts_.Splitters[part - 1] : nullptr;
    const uint8_t* upper = part + 1 < parts_.Count() ? parts_.Splitters[part] : nullptr;
    const SortState& state = input_.State;
    const size_t runs = readers_.size();
    std::vector<MergeHead> heads(runs + 1);
    for (size_t k = 0; k < runs; ++k) {
      readers_[k].Start(input_.Sources[k].Run->Opened(), RangeOf(input_.Runs[k], lower, upper),
                        lower, upper);
      const uint8_t* entry = nullptr;
      if (!readers_[k].Next(entry)) return false;
      Head(heads[k], k, entry);
    }
    size_t position = lower != nullptr ? FirstKeyFrom(state, lower) : 0;
    const size_t end = upper != nullptr ? FirstKeyFrom(state, upper) : state.KeyArray.size();
    auto nextInMemory = [&]() -> const uint8_t* {
      if (position >= end) return nullptr;
      if (position + EntryLookahead < end) {
        __builtin_prefetch(state.KeyMemory + state.KeyArray[position + EntryLookahead].Entry);
      }
      return state.KeyMemory + state.KeyArray[position++].Entry;
    };
    Head(heads[runs], runs, nextInMemory());
    LoserTree tree(std::move(heads));
    while (!tree.Done()) {
      MergeHead& head = tree.Winner();
      emit(head.Entry);
      ++records;
      const uint8_t* next = nullptr;
      if (head.Source == runs) {
        next = nextInMemory();
      } else if (!readers_[head.Source].Next(next)) {
        return false;
      }
      head.Set(next != nullptr ? next : ExhaustedEntry());
      if (next != nullptr && input_.Copier != nullptr) input_.Copier->Prefetch(next);
      tree.Replay();
    }
    return true;
  }

  void Head(MergeHead& head, size_t source, const uint8_t* entry) {
    head.Source = static_cast<uint32_t>(source);
    head.Set(entry != nullptr ? entry : ExhaustedEntry());
    if (entry != nullptr && input_.Copier != nullptr) input_.Copier->Prefetch(entry);
  }

  const PartedMergeInput& input_;
  const MergeParts& parts_;
  std::vector<RangeReader> readers_;
};

// Sets the count of records written from `from` to `to`. A terminal shows the count
// every so many updates, so it is given every count between, as a merge of one thread
// gives them and at its pace; elsewhere only the last one shows.
void ShowRecordsWritten(Console& console, int64_t from, int64_t to) {
  if (console.IsTerminal()) {
    for (int64_t count = from + 1; count < to; ++count) console.SetCounter(count);
  }
  console.SetCounter(to);
}

// The threads that merge the parts and the window of part buffers they share with the
// writing thread. Part p is merged into slot p % slots only once part p - slots is
// written, so the parts in flight never outgrow the window.
class PartedWriter {
 public:
  PartedWriter(const PartedMergeInput& input, const MergeParts& parts, unsigned threads)
      : input_(input), parts_(parts),
        slots_(std::min(parts.Count(), WindowPerThread * threads)) {
    // A part's output is about the expected size, as the samples spread the entries.
    const size_t room = static_cast<size_t>(parts.ExpectedBytes + parts.ExpectedBytes / 4);
    for (size_t s = 0; s < slots_.size(); ++s) {
      slots_[s].Part = s;
      slots_[s].Buffer.Reserve(room);
    }
    const size_t workers = std::min<size_t>(threads, parts.Count());
    try {
      for (size_t w = 0; w < workers; ++w) workers_.emplace_back([this] { Work(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  PartedWriter(const PartedWriter&) = delete;
  PartedWriter& operator=(const PartedWriter&) = delete;
  ~PartedWriter() { Stop(); }

  // Writes the parts in order as they are merged; false at the first failure.
  bool Write(Platform& platform, File& output) {
    int64_t records = 0;
    for (size_t part = 0; part < parts_.Count(); ++part) {
      Slot& slot = slots_[part % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [&] { return failed_ || (slot.Part == part && slot.Done); };
        while (!ready()) {
          lock.unlock();
          StopIfInterrupted(platform);
          lock.lock();
          partDone_.wait_for(lock, SignalPoll, ready);
        }
        if (failed_) return false;
      }
      StopIfInterrupted(platform);
      if (slot.Buffer.Size() > 0 && output.Write(slot.Buffer.Data(), slot.Buffer.Size()) != 0) {
        return false;
      }
      if (slot.Records > 0) {
        ShowRecordsWritten(platform.console, records, records + slot.Records);
        records += slot.Records;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.Done = false;
        slot.Part = part + slots_.size();
      }
      slot.Free.notify_one();
    }
    return true;
  }

 private:
  struct Slot {
    PartBuffer Buffer;
    size_t Part = 0;  // the part the slot is for, now or next
    bool Done = false;
    int64_t Records = 0;
    std::condition_variable Free;  // Part changed, or the threads are stopping
  };

  void Work() {
    try {
      PartMerger merger(input_, parts_);
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stopping_ && nextPart_ < parts_.Count()) {
        const size_t part = nextPart_++;
        Slot& slot = slots_[part % slots_.size()];
        slot.Free.wait(lock, [&] { return stopping_ || slot.Part == part; });
        if (stopping_) break;
        lock.unlock();
        int64_t records = 0;
        const bool merged = merger.Merge(part, slot.Buffer, records);
        lock.lock();
        slot.Records = records;
        slot.Done = true;
        partDone_.notify_one();
        if (!merged) Fail();
      }
    } catch (...) {
      // Memory refused: the merge is done again by the single thread.
      std::lock_guard<std::mutex> lock(mutex_);
      Fail();
    }
  }

  // Called with the mutex held.
  void Fail() {
    failed_ = stopping_ = true;
    partDone_.notify_one();
    for (Slot& slot : slots_) slot.Free.notify_all();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      for (Slot& slot : slots_) slot.Free.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  const PartedMergeInput& input_;
  const MergeParts& parts_;
  std::mutex mutex_;
  std::condition_variable partDone_;  // a part merged, or a failure
  std::vector<Slot> slots_;
  size_t nextPart_ = 0;
  bool stopping_ = false;
  bool failed_ = false;
  std::vector<std::thread> workers_;
};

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
  if (input.Copier != nullptr) bytes = input.Copier->HeldSize();
  const size_t entries = samples * RunSampleSpacing;
  if (entries < settings.SmallestSharedMerge) return parts;
  const size_t sources = input.Runs.size() + 1;
  size_t count = std::max<size_t>(PartsPerThread * threads, static_cast<size_t>(bytes / PartBytes));
  count = std::min(count, entries / std::max<size_t>(settings.PartEntriesPerSource * sources, 1));
  count = std::min(count, samples);
  if (count < 2) return parts;

  std::vector<const uint8_t*> all;
  all.reserve(samples);
  for (const RunFileInfo& run : input.Runs) {
    for (size_t s = 0; s < run.Samples.Count(); ++s) all.push_back(run.Samples.Entry(s));
  }
  for (size_t k = 0; k < state.KeyArray.size(); k += RunSampleSpacing) {
    all.push_back(state.KeyMemory + state.KeyArray[k].Entry);
  }
  std::sort(all.begin(), all.end(), KeyOrder());
  for (size_t p = 1; p < count; ++p) parts.Splitters.push_back(all[p * all.size() / count]);
  parts.ExpectedBytes = bytes / count;
  return parts;
}

bool WriteMergedParts(Platform& platform, const PartedMergeInput& input, const MergeParts& parts,
                      unsigned threads, File& output) {
  threads = std::min(threads, MostMergingThreads);
  std::unique_ptr<PartedWriter> writer;
  try {
    writer = std::make_unique<PartedWriter>(input, parts, threads);
  } catch (const std::exception&) {
    return false;  // no thread or no memory for them: the single merge needs neither
  }
  return writer->Write(platform, output);
}

}  // namespace qdx
