#include "sorter/pass_writers.h"

#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "sorter/key_sort.h"
#include "sorter/run_files.h"

namespace qdx {

namespace {

// A writer is never stopped by a signal: the pass loop looks for one and, before it
// ends the run, waits for the writers.
class NoInterrupts : public Interrupts {
 public:
  void Watch() override {}
};

// The console of one writer: its lines, kept until they are shown.
class TextCollector : public TextSink {
 public:
  int Write(std::string_view bytes) override {
    text.append(bytes);
    return 0;
  }
  std::string text;
};

}  // namespace

struct RunFileWriters::Job {
  int32_t Pass = 0;
  uint8_t* KeyMemory = nullptr;
  uint32_t KeyMemoryUsed = 0;
  std::vector<SortReference> KeyArray;
  uint64_t Mark = 0;  // where the held console text that follows this pass begins
  // What writing the file left: its lines, its run, the files made, how the program ended.
  TextCollector Lines;
  RunFileInfo Written;
  CreatedFiles Created;
  int Exit = 0;
  bool Done = false;  // guarded by the writers' mutex
};

RunFileWriters::RunFileWriters(Platform& platform, const RunSettings& settings, SortState& state,
                               unsigned writers, unsigned most)
    : platform_(platform), settings_(settings), state_(state), writers_(std::max(writers, 1u)),
      mostWriters_(std::max<size_t>(most, writers_)),
      ownMemory_(state.KeyMemory) {}

RunFileWriters::~RunFileWriters() {
  for (std::unique_ptr<Job>& job : jobs_) Await(*job);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  for (std::unique_ptr<Job>& job : jobs_) settings_.Created->Adopt(job->Created);
  if (platform_.console.Holding()) platform_.console.StopHolding();
}

void RunFileWriters::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job& job = *queue_.front();
    queue_.pop_front();
    lock.unlock();
    Run(job);
    lock.lock();
    job.Done = true;
    done_.notify_all();
  }
}

void RunFileWriters::Await(Job& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return job.Done; });
}

void RunFileWriters::Run(Job& job) {
  NoInterrupts quiet;
  Console console(job.Lines);
  Platform platform{console,           platform_.standardOutput, platform_.keyboard,
                    platform_.fileSystem, platform_.clock,       platform_.heap,
                    platform_.machine, quiet,                     platform_.pool, {}};
  RunSettings settings;
  settings.ControlFileName = settings_.ControlFileName;
  settings.InputFileName = settings_.InputFileName;
  settings.OutputFileName = settings_.OutputFileName;
  settings.TempDirectory = settings_.TempDirectory;
  settings.SequenceFileName = settings_.SequenceFileName;
  SortState state;
  state.Totals.PassNumber = job.Pass;
  state.KeyMemory = job.KeyMemory;
  state.KeyMemoryUsed = job.KeyMemoryUsed;
  state.KeyArray = std::move(job.KeyArray);
  try {
    SortReferences(state.KeyArray.data(), state.KeyArray.data() + state.KeyArray.size(), state.KeyMemory);
    WriteRunFile(platform, settings, state);
    job.Written = state.Runs[static_cast<size_t>(job.Pass) - 1];
  } catch (const ProgramExit& exit) {
    job.Exit = exit.Code;
  } catch (const std::bad_alloc&) {
    console.WriteLine("Runtime error 203 at allocation.");
    job.Exit = static_cast<int>(RuntimeErrorNumber::HeapOverflow);
  }
  job.KeyArray = std::move(state.KeyArray);
  job.Created.Adopt(*settings.Created);
  state.KeyMemory = nullptr;
}

void RunFileWriters::Start() {
  Console& console = platform_.console;
  if (state_.Totals.PassNumber > ManyPasses) writers_ = mostWriters_;
  if (jobs_.size() >= writers_) Settle();
  auto job = std::make_unique<Job>();
  job->Pass = state_.Totals.PassNumber;
  job->KeyMemory = state_.KeyMemory;
  job->KeyMemoryUsed = state_.KeyMemoryUsed;
  job->KeyArray = std::move(state_.KeyArray);
  console.Hold();
  job->Mark = console.Mark();
  if (threads_.size() < writers_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // With no thread of its own to be had, the pass is written here, in its turn.
    }
  }
  Job& started = *job;
  jobs_.push_back(std::move(job));
  if (threads_.empty()) {
    Run(started);
    started.Done = true;
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(&started);
    }
    work_.notify_one();
  }

  // The next pass fills a key memory no writer holds.
  if (freeMemory_.empty() && extraMemory_.size() + 1 <= writers_) {
    // In small pages: a pass fills far less than the whole key memory.
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[static_cast<size_t>(state_.KeyMemorySize)]);
    if (memory) {
      freeMemory_.push_back(memory.get());
      extraMemory_.push_back(std::move(memory));
    }
  }
  while (freeMemory_.empty()) Settle();
  state_.KeyMemory = freeMemory_.back();
  freeMemory_.pop_back();
  state_.KeyMemoryUsed = 0;
  if (!freeArrays_.empty()) {
    state_.KeyArray = std::move(freeArrays_.back());
    freeArrays_.pop_back();
  }
  state_.KeyArray.clear();
  state_.KeyArray.reserve(MaxKeysPerPass);
}

// The oldest job, done without a failure: its lines, then the held text up to the next
// job's (or all of it when no job follows), its file listed, its memory free again.
void RunFileWriters::Retire() {
  Job& job = *jobs_.front();
  Console& console = platform_.console;
  console.WriteThrough(job.Lines.text);
  settings_.Created->Adopt(job.Created);
  if (state_.Runs.size() < static_cast<size_t>(job.Pass)) state_.Runs.resize(static_cast<size_t>(job.Pass));
  state_.Runs[static_cast<size_t>(job.Pass) - 1] = job.Written;
  if (jobs_.size() > 1) {
    console.LetOut(jobs_[1]->Mark);
  } else {
    console.StopHolding();
  }
  freeMemory_.push_back(job.KeyMemory);
  freeArrays_.push_back(std::move(job.KeyArray));
  jobs_.pop_front();
}

void RunFileWriters::Settle() {
  Job& job = *jobs_.front();
  Await(job);
  if (job.Exit != 0) return Redo();
  Retire();
}

// A writer failed: the writers still at work finish, their files go, and the passes
// are written again one at a time, as the sorter writes them on one thread.
void RunFileWriters::Redo() {
  for (std::unique_ptr<Job>& job : jobs_) {
    Await(*job);
    job->Created.RemoveAll(platform_.fileSystem);
    job->Created = CreatedFiles{};
  }
  while (!jobs_.empty()) {
    Job& job = *jobs_.front();
    job.Lines.text.clear();
    job.Exit = 0;
    Run(job);
    if (job.Exit != 0) {
      platform_.console.WriteThrough(job.Lines.text);
      platform_.console.DropHeld();
      const int exit = job.Exit;
      for (std::unique_ptr<Job>& left : jobs_) settings_.Created->Adopt(left->Created);
      jobs_.clear();
      throw ProgramExit{exit};
    }
    Retire();
  }
}

void RunFileWriters::Finish() {
  while (!jobs_.empty()) Settle();
  if (platform_.console.Holding()) platform_.console.StopHolding();
  // The merge reads the last pass from the sorter's own key memory, which it gives back
  // to the heap.
  if (state_.KeyMemory != ownMemory_) {
    if (state_.KeyMemoryUsed > 0) std::memcpy(ownMemory_, state_.KeyMemory, state_.KeyMemoryUsed);
    freeMemory_.push_back(state_.KeyMemory);
    state_.KeyMemory = ownMemory_;
  }
}

}  // namespace qdx
