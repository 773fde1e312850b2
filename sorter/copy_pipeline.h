// Copying the merged records on a thread of its own: the merge hands over the records'
// locations in batches and goes on choosing the next ones while the batch before is
// copied into the output. The copies are made, and written, in the order handed over,
// so the output is the single-threaded one; a failure travels back as its error number
// and the merge's thread reports it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sorter/run_files.h"

namespace qdx {

// `Copier` gives Copy(int32_t location, ChunkedWriter&) -> ErrorCode and
// PrefetchLocation(uint64_t); after the pipeline is built only its thread uses them.
template <typename Copier>
class CopyPipeline {
 public:
  static constexpr size_t BatchSize = 64 * 1024;
  static constexpr size_t PrefetchDistance = 16;

  CopyPipeline(Copier& copier, ChunkedWriter& output)
      : copier_(copier), output_(output), worker_([this] { Work(); }) {
    batch_.reserve(BatchSize);
  }
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;
  ~CopyPipeline() {
    Hand(true);
    worker_.join();
  }

  // The first failure of a copy or write so far, else 0; once it is set no more copies
  // are made.
  ErrorCode Add(int32_t location) {
    batch_.push_back(location);
    return batch_.size() < BatchSize ? 0 : Hand(false);
  }
  // Waits until every record handed over is copied; the first failure, else 0.
  ErrorCode Finish() { return Hand(true); }
  // The records copied whole, in the order handed over: after a failure, those before
  // the one whose copy or write failed, as a merge that copies on its own thread counts.
  int64_t Copied() {
    std::lock_guard<std::mutex> lock(mutex_);
    return copied_;
  }

 private:
  // Waits for the thread to take the batch before, then gives it this one.
  ErrorCode Hand(bool last) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
    if (finished_) return error_;
    working_.swap(batch_);
    batch_.clear();
    busy_ = true;
    finished_ = last;
    wake_.notify_one();
    if (last) idle_.wait(lock, [this] { return !busy_; });
    return error_;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return busy_; });
      ErrorCode error = error_;
      lock.unlock();
      int64_t copied = 0;
      if (error == 0) error = CopyBatch(copied);
      lock.lock();
      error_ = error;
      copied_ += copied;
      busy_ = false;
      idle_.notify_one();
      if (finished_) return;
    }
  }

  // Counts the records copied into `copied`, which the caller adds up under the lock.
  ErrorCode CopyBatch(int64_t& copied) {
    const size_t count = working_.size();
    for (size_t i = 0; i < count; ++i) {
      if (i + PrefetchDistance < count) {
        copier_.PrefetchLocation(static_cast<uint32_t>(working_[i + PrefetchDistance]));
      }
      ErrorCode code = copier_.Copy(working_[i], output_);
      if (code != 0) return code;
      ++copied;
    }
    return 0;
  }

  Copier& copier_;
  ChunkedWriter& output_;
  std::vector<int32_t> batch_;    // filled by the merge's thread
  std::vector<int32_t> working_;  // copied by the pipeline's thread
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  bool busy_ = false;      // the thread holds a batch
  bool finished_ = false;  // the last batch was handed over
  ErrorCode error_ = 0;
  int64_t copied_ = 0;
  std::thread worker_;
};

}  // namespace qdx
