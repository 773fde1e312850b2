// The sorter's input phase: the passes over the input file, each stored in the
// KeyMemory (or, handed to a writer, read where the scan left it), sorted, and spilled
// to a run file unless it is the last.
#include "sorter/passes/pass_loading.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "phases/held_input.h"
#include "phases/pass_loop.h"
#include "platform/task_pool.h"
#include "text/text_reader.h"
#include "sorter/passes/key_sort.h"
#include "sorter/passes/pass_writers.h"
#include "sorter/run_cleanup.h"
#include "sorter/passes/pass_spill.h"

namespace qdx {

namespace {

constexpr std::string_view Place = "ProcessInput";

// Stores each kept record's KeyEntry and, at the end of a pass, sorts and spills it.
class PassLoader : public PassHandler {
 public:
  // With `console` and more than one thread wanted, the passes but the last are sorted
  // and written as tasks of the pool while the next are read, their text shown in order
  // through `console`, which `platform` writes to.
  PassLoader(Platform& platform, const RunSettings& settings, SortState& state,
             InOrderConsole* console = nullptr)
      : platform_(platform), settings_(settings), state_(state) {
    if (console != nullptr && platform.pool.WantedThreads() > 1) {
      writers_ = std::make_unique<RunFileWriters>(platform, *console, settings, state,
                                                  platform.pool.WantedThreads());
    }
  }

  // Whatever ends the run during the passes comes after the passes handed over are
  // shown, or in place of it when one of them failed first.
  void ShowPassesHandedOver() {
    if (writers_) writers_->Finish();
  }
  // The passes are to be run again from the start: see RunFileWriters::Abandon.
  void AbandonPasses() {
    if (writers_) writers_->Abandon();
  }

  void OnRecord(const KeyedRecord& record) override {
    StopIfInterrupted(platform_);
    state_.Image.NoteLine(record.LineLength);
    if (record.Outcome == KeyOutcome::KeyEmptyDiscarded) return;
    // The location is the line's true byte offset, so long lines and bare line feeds
    // never make the merge copy the wrong record. A discarded record needs none.
    if (record.Location > static_cast<uint64_t>(LargestRecordLocation)) FailBeyondLimit(record.Location);
    // The pass loop ends a pass once less than LargestEntrySize bytes remain, and the
    // key memory holds at least that much, so the entry fits.
    StoreKeyEntry(state_, static_cast<int32_t>(record.Location), record.Key, record.KeyLength);
  }

  void OnRecords(const ScannedChunk& chunk, size_t first, size_t end) override {
    StopIfInterrupted(platform_);
    if (first == 0) state_.Image.NoteLine(static_cast<uint64_t>(std::max<int64_t>(chunk.Figures.MaxLineLength, 0)));
    if (chunk.FirstBeyondLimit >= first && chunk.FirstBeyondLimit < end) {
      FailBeyondLimit(chunk.BeyondLimitLocation);
    }
    const uint32_t keptFirst = chunk.KeptBefore[first], keptEnd = chunk.KeptBefore[end];
    const size_t references = state_.KeyArray.size();
    const uint8_t* entries = chunk.Entries() + chunk.EntryStart(keptFirst);
    const uint32_t* starts = chunk.EntryStarts() + keptFirst;
    const PackedKey* packed = chunk.PackedKeys() + keptFirst;
    // A pass handed to a writer is read where the scan left it; one sorted and written
    // here is stored in the KeyMemory.
    const bool spans = writers_ && !state_.CarriesText;
    if (!spans || !StoreKeySpan(state_, entries, starts, packed, keptEnd - keptFirst, chunk.ShareEntries())) {
      GatherSpans(state_);
      StoreKeyEntries(state_, entries, starts, packed, keptEnd - keptFirst);
    }
    if (state_.CarriesText) KeepTexts(chunk, keptFirst, keptEnd, references);
  }

  // The scan of a DOS input held in memory finds where its data ends.
  void OnChunkTaken(const ScannedChunk& chunk) override {
    if (chunk.DataEnds && state_.Image.Loaded() && !state_.Image.DataEndKnown()) {
      state_.Image.NoteDataEnd(static_cast<size_t>(chunk.DataEndsAt));
    }
  }

  // The pass's keys are the KeyArray's references, one per kept record.
  void EndPass(int32_t passNumber, uint16_t, bool lastPass) override {
    Console& console = platform_.console;
    state_.Totals.PassNumber = passNumber;
    console.WriteLine("Sorting the keys for pass " + std::to_string(passNumber) + " ...");
    if (writers_ && !lastPass) {
      ShowSortScans(console, state_.KeyArray.size());
      console.WriteLine("Writing a temporary file for pass " + std::to_string(passNumber) + " ...");
      if (writers_->Start()) return;
      // No memory to hand it over: written here, its sort already shown.
      GatherSpans(state_);
      SortReferences(state_.KeyArray.data(), state_.KeyArray.data() + state_.KeyArray.size(), state_.KeyMemory,
                     state_.Direction);
      WriteRunFile(platform_, settings_, state_);
      state_.ClearPass();
      return;
    }
    SortKeyArray(console, state_, writers_ ? &platform_.pool : nullptr);
    if (writers_) writers_->Finish();
    if (lastPass) return;
    console.WriteLine("Writing a temporary file for pass " + std::to_string(passNumber) + " ...");
    WriteRunFile(platform_, settings_, state_);
    state_.ClearPass();
  }

 private:
  // The carried parts of the chunk's kept records [keptFirst, keptEnd), whose entries
  // are the KeyArray's from `references` on: each entry is given its record's number.
  void KeepTexts(const ScannedChunk& chunk, uint32_t keptFirst, uint32_t keptEnd, size_t references) {
    CarriedTexts& texts = state_.Texts;
    if (texts.Starts.empty()) texts.FirstNumber = state_.RecordsNumbered;
    const size_t from = chunk.TextStart(keptFirst), to = chunk.TextStart(keptEnd);
    const size_t at = texts.Bytes.size();
    texts.Bytes.insert(texts.Bytes.end(), chunk.Texts() + from, chunk.Texts() + to);
    for (uint32_t k = keptFirst; k < keptEnd; ++k) texts.Starts.push_back(at + chunk.TextStart(k) - from);
    for (size_t r = references; r < state_.KeyArray.size(); ++r) {
      if (state_.RecordsNumbered == UINT32_MAX) FailBeyondNumbers();
      PutFixed32LE(state_.KeyMemory + state_.KeyArray[r].Entry, state_.RecordsNumbered++);
    }
  }

  // The number UINT32_MAX is never given: the merge's exhausted sources show it.
  [[noreturn]] void FailBeyondNumbers() {
    Console& console = platform_.console;
    console.EndLine();
    console.WriteLine("The file to be sorted has too many records: at most " + std::to_string(UINT32_MAX - 1) +
                      " can be sorted.");
    EndProgram(1);
  }

  [[noreturn]] void FailBeyondLimit(uint64_t location) {
    Console& console = platform_.console;
    console.EndLine();
    console.WriteLine("The file to be sorted is too large: a record begins at byte " +
                      std::to_string(location) + ",");
    console.WriteLine("beyond the largest record location, 2147483647.");
    EndProgram(1);
  }

  Platform& platform_;
  const RunSettings& settings_;
  SortState& state_;
  std::unique_ptr<RunFileWriters> writers_;
};

// Takes the reserve for the KeyArray's table and working storage, then the budget,
// all the rest of the heap, as the KeyMemory: the figure the estimator predicts.
void TakeKeyMemory(Console& console, Heap& heap, SortState& state) {
  const int32_t budget = KeyMemoryBudget(heap);
  // The reserve is never given back: it only has to be missing from the heap.
  if (heap.Allocate(SorterMemoryReserve) == nullptr) RuntimeError(console, RuntimeErrorNumber::HeapOverflow, Place);
  state.KeyMemorySize = budget;
  state.KeyMemory = heap.Allocate(static_cast<size_t>(budget));
  if (state.KeyMemory == nullptr) RuntimeError(console, RuntimeErrorNumber::HeapOverflow, Place);
  state.KeyMemoryUsed = 0;
  state.KeyArray.clear();
  state.KeyArray.reserve(MaxKeysPerPass);
  console.EndLine();
  console.WriteLine("System memory available: " + std::to_string(state.KeyMemorySize));
  // A pass stores its first entry before it tests the room, so a key memory smaller
  // than the largest entry could be overrun; the fixed heap never comes this low.
  if (state.KeyMemorySize < LargestEntrySize) {
    console.WriteLine("The memory available for keys is less than the " +
                      std::to_string(LargestEntrySize) + " bytes of the largest key entry.");
    EndProgram(1);
  }
}

void RunAllPasses(Platform& platform, RunSettings& settings, const ControlSettings& control,
                  const CollatingEngine& engine, SortState& state, TextReader& input) {
  KeyPreparer preparer(platform.console, control, engine);
  if (settings.LeftOut != nullptr) preparer.WatchLeftOut(*settings.LeftOut);
  PassLoader loader(platform, settings, state);
  state.Totals = RunPasses(platform.console, input, preparer, state.KeyMemorySize, loader, Place);
  state.InputLineEnds = input.Rule();
}

// The input held in memory, found and keyed in chunks on every thread.
void RunAllPassesInMemory(Platform& platform, RunSettings& settings, const ControlSettings& control,
                          const CollatingEngine& engine, SortState& state) {
  // The passes' console text comes in order, whichever thread wrote a pass.
  InOrderConsole console(platform.console);
  Platform passes{console.Get(), platform.standardOutput, platform.keyboard, platform.fileSystem,
                  platform.clock,  platform.heap,           platform.machine,  platform.interrupts,
                  platform.pool,   {}};
  KeyPreparer preparer(passes.console, control, engine);
  if (settings.LeftOut != nullptr) preparer.WatchLeftOut(*settings.LeftOut);
  PassLoader loader(passes, settings, state, &console);
  TextReader reader(state.Image.Text());
  state.InputLineEnds = reader.Rule();
  const size_t chunkBytes = settings.ScanChunkBytes != DefaultScanChunkBytes
                                ? settings.ScanChunkBytes
                                : ScanChunkBytesFor(state.Image.Text(), LineEndByte(state.InputLineEnds));
  // A DOS input's Ctrl-Z not yet looked for is found by the chunks' scans.
  const bool findDataEnd = state.InputLineEnds == LineEndRule::Dos && !state.Image.DataEndKnown();
  try {
    state.Totals = RunPassesInMemory(
        passes.console, platform.pool, state.Image.Text(), state.InputLineEnds, preparer, state.KeyMemorySize,
        loader, ChunkScanSettings{chunkBytes, true, findDataEnd ? NoRecord : state.Image.DataEnd(state.InputLineEnds)});
    // Every chunk scanned and none ending the data: the data is all of the input.
    if (findDataEnd && !state.Image.DataEndKnown()) state.Image.NoteDataEnd(state.Image.Text().size());
  } catch (...) {
    loader.ShowPassesHandedOver();
    throw;
  }
}

// The passes' run files removed and the state as before the first pass, for the
// passes to be run again.
void ForgetPasses(Platform& platform, RunSettings& settings, SortState& state) {
  for (const RunFileInfo& run : state.Runs) {
    if (run.RunFileName.Typed.empty()) continue;
    (void)platform.fileSystem.Delete(run.RunFileName.Typed);
    settings.Created->Forget(run.RunFileName.Typed);
  }
  state.Runs.clear();
  state.ClearPass();
  state.CarriesText = false;
  state.RecordsNumbered = 0;
  state.Totals = PassTotals{};
  if (settings.LeftOut != nullptr) *settings.LeftOut = LeftOutTally{};
}

// An input not held in memory, read by position in chunks, found and keyed on every
// thread through a file of its own, which leaves state.Input unread. The passes' console
// text is kept as it is made and shown once it is known to stand. True when that went
// through, or ended the program; false, with nothing shown, no run file left and the
// state as before the passes, when the input could not be scanned so (a chunk could
// not be read, or memory for the chunks was refused): it is then read line by line,
// which meets a failed read as one reader does.
bool RunAllPassesInFile(Platform& platform, RunSettings& settings, const ControlSettings& control,
                        const CollatingEngine& engine, SortState& state) {
  std::unique_ptr<File> scanned;
  if (platform.fileSystem.OpenRead(settings.InputFileName.Typed, scanned) != 0) return false;
  FileStatus status;
  if (scanned->Status(status) != 0 || !status.SameFileAs(state.InputStatus)) return false;
  TextReader ruleReader(*scanned);
  const LineEndRule rule = ruleReader.Rule();
  if (ruleReader.Error() != 0) return false;
  // Text output takes each record's text from the chunks, so that no read of the input
  // is needed for it, and no location is too large.
  state.CarriesText = !settings.KeysOutput;
  TextCollector recorded;
  Console recorder = platform.console.Recorder(recorded);
  bool whole = false;
  try {
    InOrderConsole console(recorder);
    Platform passes{console.Get(), platform.standardOutput, platform.keyboard, platform.fileSystem,
                    platform.clock,  platform.heap,           platform.machine,  platform.interrupts,
                    platform.pool,   {}};
    KeyPreparer preparer(passes.console, control, engine);
    if (settings.LeftOut != nullptr) preparer.WatchLeftOut(*settings.LeftOut);
    PassLoader loader(passes, settings, state, &console);
    try {
      whole = RunPassesInFile(passes.console, platform.pool, *scanned, status.Size, rule, preparer,
                              state.KeyMemorySize, loader,
                              ChunkScanSettings{settings.ScanChunkBytes, true, NoRecord, state.CarriesText},
                              state.Totals);
    } catch (const std::bad_alloc&) {
      whole = false;
    } catch (...) {
      loader.ShowPassesHandedOver();
      throw;
    }
    if (!whole) loader.AbandonPasses();
  } catch (...) {
    // The passes ended the program, or memory was refused while those handed over were
    // shown: what they showed comes first.
    platform.console.Play(recorder, recorded.text);
    throw;
  }
  if (!whole) {
    ForgetPasses(platform, settings, state);
    return false;
  }
  platform.console.Play(recorder, recorded.text);
  state.InputLineEnds = rule;
  return true;
}

}  // namespace

void ProcessInput(Platform& platform, RunSettings& settings, const ControlSettings& control,
                  const CollatingEngine& engine, SortState& state) {
  Console& console = platform.console;
  state.Direction = settings.Direction();
  state.Input = OpenRecordsFile(platform, settings.InputFileName);
  ErrorCode code = state.Input->Status(state.InputStatus);
  if (code != 0) RuntimeError(console, code, Place);
  TakeKeyMemory(console, platform.heap, state);

  // Text output of an input held in memory copies the records from its bytes, which the
  // passes read in place, on every thread when there are more than one. An input not
  // held (larger than the limit, or than the four bytes of a RecordLocation reach) is
  // read by position in chunks, its records' text carried for text output; one thread's
  // /KEYS output, or an input that cannot be read so, is read block by block.
  const unsigned threads = platform.pool.Threads();
  const uint64_t size = state.InputStatus.Size;
  if ((!settings.KeysOutput || threads > 1) && HoldsInput(size, settings.LargestHeldInput)) {
    state.Image.Load(platform.pool, *state.Input, size, size);
  }
  if (state.Image.Loaded() && threads > 1) {
    RunAllPassesInMemory(platform, settings, control, engine, state);
  } else if (state.Image.Loaded()) {
    TextReader input(state.Image.Text(), RecordTextBytes(control.KeyField));
    RunAllPasses(platform, settings, control, engine, state, input);
  } else if ((threads > 1 || !settings.KeysOutput) && RunAllPassesInFile(platform, settings, control, engine, state)) {
    return;
  } else {
    TextReader input(*state.Input, RecordTextBytes(control.KeyField));
    RunAllPasses(platform, settings, control, engine, state, input);
  }
}

}  // namespace qdx
