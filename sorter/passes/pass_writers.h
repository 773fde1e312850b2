// Sorting and writing the passes' run files as tasks of the run's pool, while the pass
// loop goes on with the next passes. What a user sees is what writing each run file in
// its turn shows, on a terminal and off it: each writer records the console text it
// would show from just after its pass's "Writing a temporary file" line, and returns it
// with the run it wrote, the files it created and the fault it met, as values; the pass
// loop's own text that follows the hand-over is kept until that writer's text is shown.
// One piece of code shows the results in pass order and reports the first fault where
// one thread would, with nothing after it. Only a fault that fewer threads might not
// meet (no free file handle, memory refused) makes a pass be written again, on this
// thread once the others are done; a full disk or a failed write is reported at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "phases/pass_loop.h"
#include "platform/bulk_memory.h"
#include "platform/task_pool.h"
#include "sorter/run_cleanup.h"
#include "sorter/run_settings.h"
#include "sorter/passes/sort_state.h"

namespace qdx {

// Console text kept as it is made.
class TextCollector : public TextSink {
 public:
  int Write(std::string_view bytes) override {
    text.append(bytes);
    return 0;
  }
  std::string text;
};

// The console of the passes while passes handed over are being written. Text written
// to Console() goes out at once while no writer's text is awaited; after a hand-over
// (Await) it is kept in a segment of its own until ShowBefore gives the text that goes
// before it. The real console takes the pass console's place again when this goes.
class InOrderConsole {
 public:
  explicit InOrderConsole(Console& real);
  ~InOrderConsole();
  InOrderConsole(const InOrderConsole&) = delete;
  InOrderConsole& operator=(const InOrderConsole&) = delete;

  Console& Get() { return console_; }
  // The text written from here on follows a text still to come.
  void Await();
  // Takes back the last Await, before anything was written after it.
  void Unawait() { segments_.pop_back(); }
  // Shows `recorded` (the text awaited by the oldest segment, made by `recorder`), then
  // that segment.
  void ShowBefore(const Console& recorder, std::string_view recorded);
  // Shows `recorded` as the last text: the segments kept are dropped, and the pass
  // console goes on from where `recorder` left off.
  void ShowLast(const Console& recorder, std::string_view recorded);

 private:
  class Segments : public TextSink {
   public:
    explicit Segments(InOrderConsole& owner) : owner_(owner) {}
    int Write(std::string_view bytes) override;
    bool IsTerminal() const override;

   private:
    InOrderConsole& owner_;
  };

  Console& real_;
  Segments sink_{*this};
  Console console_;
  std::deque<std::string> segments_;  // oldest first, each awaiting a text before it
};

class RunFileWriters {
 public:
  // At most FirstWriters passes in flight, and MostWriters once there have been more
  // than ManyPasses: few while the passes are few, where the memory counts, more once
  // the input has shown it is large. A pass whose entries are in spans (key_sort.h)
  // holds the scanned chunks they lie in until it is written. One stored in the key
  // memory needs, when others are in flight, a key memory of state.KeyMemorySize bytes
  // besides the sorter's own, taken outside its heap (only the part a pass fills is
  // paged in); one refused means fewer passes in flight.
  static constexpr size_t FirstWriters = 3;
  static constexpr size_t MostWriters = 6;
  static constexpr int32_t ManyPasses = 32;

  // `threads` is the number the run asks for; `console` is the pass loop's console.
  RunFileWriters(Platform& platform, InOrderConsole& console, const RunSettings& settings,
                 SortState& state, unsigned threads);
  // Lists the files of the passes still in flight among the run's created ones (their
  // writers told to stop early), so that whatever ends the run removes them.
  ~RunFileWriters();
  RunFileWriters(const RunFileWriters&) = delete;
  RunFileWriters& operator=(const RunFileWriters&) = delete;

  // Hands over the pass state.Totals.PassNumber, whose keys fill state.KeyArray and
  // either state.Spans or state.KeyMemory, to be sorted and written to its run file, and
  // gives the state a key array, and in the second case a key memory, of its own for the
  // next pass. The pass console stands just after the pass's
  // "Writing a temporary file" line. False when the memory for handing it over was
  // refused: the passes in flight are then shown (as Finish does) and the state is as
  // it was, for the caller to write the pass itself, in its turn.
  bool Start();
  // Shows what writing every pass handed over showed, in order; ends the program as
  // writing the first failed file would have. Leaves the last pass in the sorter's own
  // key memory.
  void Finish();
  // The passes are to be run again another way: the passes in flight stop, what their
  // writers made goes, nothing more is shown, and the state holds the sorter's own key
  // memory. The run files of the passes already shown stay, in state.Runs.
  void Abandon();

  struct Job;
  struct Written;

 private:
  size_t WindowNow() const;
  // The oldest pass in flight, done and shown; a fault ends the program.
  void Settle();
  void SettleOldest();
  Written TakeOldest();
  // The oldest pass written again on this thread, once every pass in flight is done.
  Written WriteAlone();
  void Retire(Job& job, Written& written);
  // Lists `files` among the run's created ones or, when the memory for that is
  // refused, removes them and returns false.
  bool List(CreatedFiles& files);
  void DropLaterPasses();
  // The next pass's key array, and a key memory of its own when the pass handed over
  // took the one it had.
  void GiveNextPassMemory(bool memoryHanded);
  void GiveNextKeyMemory();

  Platform& platform_;
  InOrderConsole& console_;
  const RunSettings& settings_;
  SortState& state_;
  size_t firstWindow_, mostWindow_;
  uint8_t* ownMemory_;  // the sorter's key memory, from its heap
  std::vector<BulkMemory> extraMemory_;
  std::vector<uint8_t*> freeMemory_;
  // The key arrays of the passes done, kept with their room for the passes to come.
  std::vector<std::vector<SortReference>> freeArrays_;
  std::deque<std::unique_ptr<Job>> jobs_;  // handed over and not yet shown, oldest first
  std::deque<Written> taken_;  // results of the oldest jobs, taken before their turn
  bool reported_ = false;  // a pass's fault was shown: the run ends, nothing more is shown
  std::atomic<bool> stopping_{false};  // the run ends early: passes not begun are skipped
  std::optional<OrderedTasks<Written>> tasks_;
};

}  // namespace qdx
