// Sorting and writing the passes' run files on threads of their own, while the pass
// loop goes on with the next passes. What a user sees is what writing each run file in
// its turn shows: the console text that follows a pass's "Writing a temporary file"
// line is held back until that file is written, each writer's own lines are put in
// their place, and a writer's failure is shown where it belongs, with nothing after it,
// after the writers of the passes before it have done their part. A failure is first
// made again in the order of one writer at a time (the files of the later passes
// removed), so that a file system that only the writers side by side were too much for
// (too many open files, say) does not end a run that would have succeeded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "phases/pass_loop.h"
#include "sorter/run_cleanup.h"
#include "sorter/run_settings.h"
#include "sorter/sort_state.h"

namespace qdx {

class RunFileWriters {
 public:
  // At most `writers` passes at once, and up to `most` once there have been more than
  // ManyPasses; each needs a key memory of state.KeyMemorySize bytes besides the
  // sorter's own, taken outside its heap (only the part a pass fills is paged in).
  static constexpr int32_t ManyPasses = 32;
  RunFileWriters(Platform& platform, const RunSettings& settings, SortState& state, unsigned writers,
                 unsigned most);
  // Waits for the writers still at work and lists their files among the run's created
  // ones, so that whatever ends the run removes them.
  ~RunFileWriters();
  RunFileWriters(const RunFileWriters&) = delete;
  RunFileWriters& operator=(const RunFileWriters&) = delete;

  // Hands over the pass state.Totals.PassNumber, whose keys fill state.KeyMemory and
  // state.KeyArray, to be sorted and written to its run file, and gives the state a key
  // memory of its own for the next pass. The console stands just after the pass's
  // "Writing a temporary file" line.
  void Start();
  // Waits for every pass handed over and shows what writing their files showed, in
  // order; ends the program as writing the first failed file would have. Leaves the
  // last pass in the sorter's own key memory, and the console no longer held.
  void Finish();

 private:
  struct Job;

  void Run(Job& job);
  void Work();
  void Await(Job& job);
  // The oldest job, done: its lines shown, its file listed, its key memory free again.
  void Settle();
  // A job failed: every job handed over is done again, one at a time, in order; the
  // first that fails again ends the program.
  void Redo();
  void Retire();

  Platform& platform_;
  const RunSettings& settings_;
  SortState& state_;
  size_t writers_;
  size_t mostWriters_;
  uint8_t* ownMemory_;  // the sorter's key memory, from its heap
  std::vector<std::unique_ptr<uint8_t[]>> extraMemory_;
  std::vector<uint8_t*> freeMemory_;
  // The key arrays of the jobs done, kept with their room for the passes to come.
  std::vector<std::vector<SortReference>> freeArrays_;
  std::deque<std::unique_ptr<Job>> jobs_;  // handed over, oldest first
  // The writers' threads take the jobs queued, oldest first.
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qdx
