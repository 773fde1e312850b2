#include "sorter/passes/pass_writers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "phases/shared_work.h"
#include "sorter/passes/key_sort.h"
#include "sorter/passes/pass_spill.h"

namespace qdx {

namespace {

// A writer is never stopped by a signal: the pass loop looks for one and, before it
// ends the run, shows the passes handed over.
class NoInterrupts : public Interrupts {
 public:
  void Watch() override {}
};

// The writer's file system, which notes a file refused for want of a free handle: a
// fault that the writers side by side may meet where one writer would not.
class HandleWatch : public FileSystem {
 public:
  explicit HandleWatch(FileSystem& base) : base_(base) {}
  bool Refused() const { return refused_; }

  ErrorCode Create(const std::string& name, CreateMode mode, std::unique_ptr<File>& file) override {
    ErrorCode code = base_.Create(name, mode, file);
    if (code != 0 && IsResourceFault(code)) refused_ = true;
    return code;
  }
  ErrorCode OpenRead(const std::string& name, std::unique_ptr<File>& file) override {
    ErrorCode code = base_.OpenRead(name, file);
    if (code != 0 && IsResourceFault(code)) refused_ = true;
    return code;
  }
  ErrorCode Delete(const std::string& name) override { return base_.Delete(name); }
  ErrorCode Rename(const std::string& from, const std::string& to) override { return base_.Rename(from, to); }
  ErrorCode CreateReplacement(const std::string& target, ReplacementFile& replacement) override {
    return base_.CreateReplacement(target, replacement);
  }
  ErrorCode MakeRunDirectory(const std::string& parent, const std::vector<std::string>& avoid,
                             std::string& baseName, std::unique_ptr<RunDirectory>& directory) override {
    return base_.MakeRunDirectory(parent, avoid, baseName, directory);
  }
  void RemoveAbandoned(const std::string& directory) override { base_.RemoveAbandoned(directory); }
  ErrorCode Identify(const std::string& name, FileStatus& status) override {
    return base_.Identify(name, status);
  }
  EntryKind Query(const std::string& name) override { return base_.Query(name); }
  std::string FullPath(const std::string& name) override { return base_.FullPath(name); }
  ErrorCode WriteAccess(const std::string& path) override { return base_.WriteAccess(path); }
  bool SameFile(const std::string& first, const std::string& second) override {
    return base_.SameFile(first, second);
  }
  int64_t FreeSpace(const std::string& fileName) override { return base_.FreeSpace(fileName); }
  void RaiseOpenFileLimit() override { base_.RaiseOpenFileLimit(); }

 private:
  FileSystem& base_;
  bool refused_ = false;
};

}  // namespace

// ---- the in-order console -------------------------------------------------------

InOrderConsole::InOrderConsole(Console& real) : real_(real), console_(real.Recorder(sink_)) {}

// The real console stands where the pass console does, whatever ended the passes.
InOrderConsole::~InOrderConsole() { real_.Play(console_, {}); }

int InOrderConsole::Segments::Write(std::string_view bytes) {
  if (owner_.segments_.empty()) {
    // Shown at once; the real console's place is taken from the pass console in the end.
    owner_.real_.Play(owner_.console_, bytes);
  } else {
    owner_.segments_.back().append(bytes);
  }
  return 0;
}

bool InOrderConsole::Segments::IsTerminal() const { return owner_.real_.IsTerminal(); }

void InOrderConsole::Await() { segments_.emplace_back(); }

void InOrderConsole::ShowBefore(const Console& recorder, std::string_view recorded) {
  real_.Play(recorder, recorded);
  std::string segment = std::move(segments_.front());
  segments_.pop_front();
  real_.Play(console_, segment);
}

void InOrderConsole::ShowLast(const Console& recorder, std::string_view recorded) {
  segments_.clear();
  real_.Play(recorder, recorded);
  console_.Play(recorder, {});
}

// ---- the writers ------------------------------------------------------------------

// One pass handed over: its keys, and the console's place when its text is shown.
struct RunFileWriters::Job {
  explicit Job(const Console& start) : Start(start) {}
  int32_t Pass = 0;
  uint8_t* KeyMemory = nullptr;  // null when the pass's entries are in its spans
  uint32_t KeyMemoryUsed = 0;
  PassSpans Spans;
  std::vector<SortReference> KeyArray;
  KeyDirection Direction = KeyDirection::Ascending;
  bool CarriesText = false;
  CarriedTexts Texts;
  const Console Start;
};

// What writing one pass came to, as a value.
struct RunFileWriters::Written {
  struct Recording {
    explicit Recording(const Console& from) : Recorder(from.Recorder(Sink)) {}
    TextCollector Sink;
    Console Recorder;
  };
  std::unique_ptr<Recording> Shown;  // the console text; null when memory for it was refused
  RunFileInfo Run;
  CreatedFiles Created;  // empty after a resource fault: the pass leaves nothing
  int Exit = 0;          // how writing it ended the program; 0 once written
  bool OutOfMemory = false;
  bool NoFileHandle = false;
  bool ResourceFault() const { return OutOfMemory || NoFileHandle; }
  bool Failed() const { return Exit != 0 || OutOfMemory; }
};

namespace {

// Sorts and writes one pass, on whichever thread; never throws: every fault is in the
// value returned.
RunFileWriters::Written WritePass(Platform& base, const RunSettings& from, RunFileWriters::Job& job,
                                  const std::atomic<bool>& stopping) {
  RunFileWriters::Written written;
  if (stopping) return written;
  NoInterrupts quiet;
  HandleWatch files(base.fileSystem);
  std::optional<RunSettings> settings;
  std::optional<SortState> state;
  bool keysTaken = false;
  try {
    written.Shown = std::make_unique<RunFileWriters::Written::Recording>(job.Start);
    Platform platform{written.Shown->Recorder, base.standardOutput, base.keyboard, files, base.clock,
                      base.heap, base.machine, quiet, base.pool, {}};
    settings.emplace();
    settings->TempDirectory = from.TempDirectory;
    state.emplace();
    state->Totals.PassNumber = job.Pass;
    state->KeyMemory = job.KeyMemory;
    state->KeyMemoryUsed = job.KeyMemoryUsed;
    state->KeyArray = std::move(job.KeyArray);
    state->Spans = std::move(job.Spans);
    state->Direction = job.Direction;
    state->CarriesText = job.CarriesText;
    state->Texts = std::move(job.Texts);
    keysTaken = true;
    SortReferences(state->KeyArray.data(), state->KeyArray.data() + state->KeyArray.size(), state->Places(),
                   state->Direction, &base.pool);
    WriteRunFile(platform, *settings, *state);
    written.Run = std::move(state->Runs[static_cast<size_t>(job.Pass) - 1]);
  } catch (const ProgramExit& exit) {
    written.Exit = exit.Code;
  } catch (const std::bad_alloc&) {
    written.OutOfMemory = true;
  }
  if (keysTaken) {
    job.KeyArray = std::move(state->KeyArray);
    job.Spans = std::move(state->Spans);  // let go on the pass loop's thread, when shown
    job.Texts = std::move(state->Texts);
  }
  if (settings) written.Created = std::move(*settings->Created);
  written.NoFileHandle = files.Refused();
  if (written.ResourceFault()) written.Created.RemoveAll(base.fileSystem);
  return written;
}

}  // namespace

RunFileWriters::RunFileWriters(Platform& platform, InOrderConsole& console, const RunSettings& settings,
                               SortState& state, unsigned threads)
    : platform_(platform), console_(console), settings_(settings), state_(state),
      firstWindow_(std::clamp<size_t>(threads, 1, FirstWriters)),
      mostWindow_(std::clamp<size_t>(threads, 1, MostWriters)), ownMemory_(state.KeyMemory) {
  tasks_.emplace(platform.pool, mostWindow_);
  // Room for every key memory and array that comes back, so that taking one back
  // never fails.
  freeMemory_.reserve(mostWindow_ + 1);
  freeArrays_.reserve(mostWindow_ + 1);
  extraMemory_.reserve(mostWindow_);
}

RunFileWriters::~RunFileWriters() {
  stopping_ = true;
  for (Written& written : taken_) List(written.Created);
  while (tasks_->InFlight() > 0) {
    try {
      Written written = tasks_->Take();
      List(written.Created);
    } catch (...) {
    }
  }
}

// The passes after a failed one are never written on one thread: what their writers
// made goes at once.
void RunFileWriters::DropLaterPasses() {
  stopping_ = true;
  for (Written& written : taken_) written.Created.RemoveAll(platform_.fileSystem);
  taken_.clear();
  while (tasks_->InFlight() > 0) {
    try {
      tasks_->Take().Created.RemoveAll(platform_.fileSystem);
    } catch (...) {
    }
  }
}

bool RunFileWriters::List(CreatedFiles& files) {
  try {
    settings_.Created->Adopt(files);  // as it was when memory is refused
    return true;
  } catch (...) {
    files.RemoveAll(platform_.fileSystem);
    return false;
  }
}

size_t RunFileWriters::WindowNow() const {
  return state_.Totals.PassNumber > ManyPasses ? mostWindow_ : firstWindow_;
}

bool RunFileWriters::Start() {
  while (jobs_.size() >= WindowNow()) Settle();
  // The bookkeeping of a hand-over is memory only threads need: refused, the pass is
  // written here in its turn, as on one thread.
  Job* handed = nullptr;
  try {
    auto job = std::make_unique<Job>(console_.Get());
    job->Pass = state_.Totals.PassNumber;
    // A pass in spans leaves the key memory to the next.
    job->KeyMemory = state_.Spans.Empty() ? state_.KeyMemory : nullptr;
    job->KeyMemoryUsed = state_.KeyMemoryUsed;
    job->Direction = state_.Direction;
    handed = job.get();
    jobs_.push_back(std::move(job));
  } catch (const std::bad_alloc&) {
    Finish();
    return false;
  }
  handed->KeyArray = std::move(state_.KeyArray);
  handed->Spans = std::move(state_.Spans);
  handed->CarriesText = state_.CarriesText;
  handed->Texts = std::move(state_.Texts);
  try {
    console_.Await();
    try {
      tasks_->Add([this, handed] { return WritePass(platform_, settings_, *handed, stopping_); });
    } catch (...) {
      console_.Unawait();
      throw;
    }
  } catch (const std::bad_alloc&) {
    state_.KeyArray = std::move(handed->KeyArray);
    state_.Spans = std::move(handed->Spans);
    state_.Texts = std::move(handed->Texts);
    jobs_.pop_back();
    Finish();
    return false;
  }
  GiveNextPassMemory(handed->KeyMemory != nullptr);
  return true;
}

// The next pass fills a key memory and a key array no writer holds: new ones while
// fewer than the window are in use, else those of the oldest pass once it is shown.
void RunFileWriters::GiveNextPassMemory(bool memoryHanded) {
  if (memoryHanded) GiveNextKeyMemory();
  state_.KeyMemoryUsed = 0;
  state_.Spans.Clear();
  state_.Texts.Clear();
  while (true) {
    if (!freeArrays_.empty()) {
      state_.KeyArray = std::move(freeArrays_.back());
      freeArrays_.pop_back();
    }
    state_.KeyArray.clear();
    try {
      state_.KeyArray.reserve(MaxKeysPerPass);
      return;
    } catch (const std::bad_alloc&) {
      // Every pass in flight holds an array with its room: one comes back when it is shown.
      if (jobs_.empty()) throw;
      Settle();
    }
  }
}

void RunFileWriters::GiveNextKeyMemory() {
  if (freeMemory_.empty() && extraMemory_.size() < WindowNow()) {
    // Refused, one pass fewer is in flight. The pass handed over last tells how much of
    // it the next will fill: those pages are had at once.
    BulkMemory memory = AllocateBulkMemory(static_cast<size_t>(state_.KeyMemorySize));
    if (memory) {
      PrefaultBulkMemory(memory.get(), jobs_.empty() ? 0 : jobs_.back()->KeyMemoryUsed);
      freeMemory_.push_back(reinterpret_cast<uint8_t*>(memory.get()));
      extraMemory_.push_back(std::move(memory));
    }
  }
  while (freeMemory_.empty()) Settle();
  state_.KeyMemory = freeMemory_.back();
  freeMemory_.pop_back();
}

RunFileWriters::Written RunFileWriters::TakeOldest() {
  if (!taken_.empty()) {
    Written written = std::move(taken_.front());
    taken_.pop_front();
    return written;
  }
  return tasks_->Take();
}

RunFileWriters::Written RunFileWriters::WriteAlone() {
  while (tasks_->InFlight() > 0) taken_.push_back(tasks_->Take());
  return WritePass(platform_, settings_, *jobs_.front(), stopping_);
}

// Whatever throws here ends the run: nothing more is shown, and the passes after this
// one go.
void RunFileWriters::Settle() {
  try {
    SettleOldest();
  } catch (...) {
    if (!reported_) {
      reported_ = true;
      DropLaterPasses();
    }
    throw;
  }
}

void RunFileWriters::SettleOldest() {
  Job& job = *jobs_.front();
  Written written = RedoAloneAfterResourceFault([this] { return TakeOldest(); }, [this] { return WriteAlone(); });
  if (written.Failed()) {
    // Shown as one thread shows it, nothing after it; the files it made go with the run.
    reported_ = true;
    List(written.Created);
    DropLaterPasses();
    if (written.Shown) {
      console_.ShowLast(written.Shown->Recorder, written.Shown->Sink.text);
    } else {
      console_.ShowLast(job.Start, {});
    }
    if (written.OutOfMemory) throw std::bad_alloc();
    throw ProgramExit{written.Exit};
  }
  Retire(job, written);
}

void RunFileWriters::Retire(Job& job, Written& written) {
  if (!List(written.Created)) throw std::bad_alloc();
  console_.ShowBefore(written.Shown->Recorder, written.Shown->Sink.text);
  const size_t pass = static_cast<size_t>(job.Pass);
  if (state_.Runs.size() < pass) state_.Runs.resize(pass);
  state_.Runs[pass - 1] = std::move(written.Run);
  if (job.KeyMemory != nullptr) freeMemory_.push_back(job.KeyMemory);
  freeArrays_.push_back(std::move(job.KeyArray));
  jobs_.pop_front();
}

void RunFileWriters::Abandon() {
  if (!reported_) {
    reported_ = true;
    DropLaterPasses();
  }
  jobs_.clear();
  state_.KeyMemory = ownMemory_;
}

void RunFileWriters::Finish() {
  if (reported_) return;
  while (!jobs_.empty()) Settle();
  // The merge reads the last pass from the sorter's own key memory, which it gives back
  // to the heap.
  if (state_.KeyMemory != ownMemory_) {
    // With no pass in flight the sorter's own is free: it and the pass's trade places.
    if (state_.KeyMemoryUsed > 0) std::memcpy(ownMemory_, state_.KeyMemory, state_.KeyMemoryUsed);
    *std::find(freeMemory_.begin(), freeMemory_.end(), ownMemory_) = state_.KeyMemory;
    state_.KeyMemory = ownMemory_;
  }
}

}  // namespace qdx
