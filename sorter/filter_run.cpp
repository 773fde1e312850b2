#include "sorter/filter_run.h"

#include <cerrno>
#include <csignal>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/collating_engine.h"
#include "phases/control_file.h"
#include "phases/failure_line.h"
#include "phases/key_file_limit.h"
#include "phases/key_options.h"
#include "phases/left_out_tally.h"
#include "phases/memory_budget.h"
#include "phases/sequence_loading.h"
#include "sorter/command_line.h"
#include "sorter/elapsed_time.h"
#include "sorter/filter_console.h"
#include "sorter/filter_help.h"
#include "sorter/filter_options.h"
#include "sorter/filter_progress.h"
#include "sorter/input_spool.h"
#include "sorter/merge/merge.h"
#include "sorter/order_check.h"
#include "sorter/output_file.h"
#include "sorter/passes/pass_loading.h"
#include "sorter/quordex.h"
#include "sorter/run_cleanup.h"

namespace qdx {

namespace {

constexpr int DisorderExit = 1;
const FailureVoice Voice("quordex");
// The copy of the gathered input, in the run's private directory.
constexpr std::string_view SpoolBaseName = "QDXINPUT.TXT";
// The input's first bytes, by which the progress line tells the share of it read.
constexpr size_t ProgressSampleBytes = 64 * 1024;

// A refusal of the filter form's own: one line "quordex: ..." on the console that the
// user sees, and the end of the run. It is written past a quiet console.
struct FilterRefusal {
  std::string Message;
  bool PointToHelp = false;
};

[[noreturn]] void Refuse(std::string message, bool pointToHelp = false) {
  throw FilterRefusal{std::move(message), pointToHelp};
}

// --check found the input out of order: exit code 1, which no failure has.
struct FoundDisorder {};

// Names in the filter form are shown as typed.
UserFileName AsTyped(const std::string& name) { return UserFileName{name, name}; }

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

class FilterRun {
 public:
  FilterRun(Platform& platform, Platform& run, const FilterOptions& options, ProgressLine* progress)
      : platform_(platform), run_(run), options_(options), progress_(progress) {}

  void Run();

 private:
  void SetBudgetAndThreads();
  void CheckCommandLine();
  void CheckNamedInputs();
  void ReadKeyAndSequence(CollatingEngine& engine);
  void SettleTemporaryDirectory();
  void OpenOutput();
  void SettleInput();
  void CheckKeyFileLimit();
  void MeasureInputForProgress();
  void Check(const CollatingEngine& engine);
  void ShowLeftOut(int64_t total);

  Platform& platform_;  // as the user sees it
  Platform& run_;       // with the run's own console
  const FilterOptions& options_;
  ProgressLine* progress_;  // null when no progress line is shown
  RunSettings settings_;
  ControlSettings control_;
};

void FilterRun::Run() {
  CollatingEngine engine(run_);
  const int32_t start = SecondsSinceMidnight(run_.clock.Now());
  if (options_.Verbose) ShowQuordexBanner(run_.console);
  run_.interrupts.Watch();
  RemoveCreatedFilesAtExit cleanup(*settings_.Created, run_.fileSystem);
  CheckCommandLine();
  SetBudgetAndThreads();
  CheckNamedInputs();
  ReadKeyAndSequence(engine);
  StopIfInterrupted(run_);
  SettleTemporaryDirectory();
  if (options_.Check == CheckMode::None) OpenOutput();
  MakeRunDirectory(run_, settings_);
  SettleInput();
  MeasureInputForProgress();
  if (options_.Check != CheckMode::None) return Check(engine);
  if (settings_.KeysOutput) CheckKeyFileLimit();
  SortState state;
  LeftOutTally leftOut;
  settings_.LeftOut = &leftOut;
  ProcessInput(run_, settings_, control_, engine, state);
  MergeAndWrite(run_, settings_, state);
  if (options_.Verbose) ReportElapsedTime(run_.console, start, SecondsSinceMidnight(run_.clock.Now()));
  if (leftOut.Total() > 0) ShowLeftOut(leftOut.Total());
}

// After a complete output: one line on what the keys left out, which precalc lists.
void FilterRun::ShowLeftOut(int64_t total) {
  if (progress_ != nullptr) progress_->Erase();
  if (!platform_.console.AtLineStart()) platform_.console.EndLine();
  platform_.console.WriteLine(LeftOutNotice(total));
}

void FilterRun::CheckCommandLine() {
  const KeyOptions& key = options_.Key;
  if (key.ControlFile.empty() && key.SequenceFile.empty()) {
    Refuse("no collating sequence: give --sequence=FILE or --control=FILE", true);
  }
  if (options_.Check != CheckMode::None && options_.Inputs.size() > 1) {
    Refuse("extra operand " + Quoted(options_.Inputs[1]) + " not allowed with -c", true);
  }
  if (options_.Check != CheckMode::None && (!options_.Output.empty() || options_.KeysOutput)) {
    Refuse("--check writes nothing: it takes neither --output nor --keys", true);
  }
  settings_.KeysOutput = options_.KeysOutput;
  settings_.Reverse = options_.Reverse;
  settings_.Unique = options_.Unique;
}

// The option wins over the variable; a value that is not a size is refused before any
// file is looked at.
void FilterRun::SetBudgetAndThreads() {
  const std::optional<uint64_t> budget = ChosenMemoryBudget(options_.BufferSize, run_);
  if (!budget) Refuse("invalid -S argument " + Quoted(options_.BufferSize));
  settings_.LargestHeldInput = LargestHeldInput(*budget);
  if (options_.Threads != 0) {
    const unsigned threads = options_.Threads;
    run_.pool.SetWantedThreads([threads] { return threads; });
  }
  // The threads start while the sequence is read.
  run_.pool.StartAhead();
}

// Every named input is there before anything is read, so that a wrong name does not
// cost the reading of the others (standard input among them).
void FilterRun::CheckNamedInputs() {
  FileSystem& fileSystem = run_.fileSystem;
  for (const std::string& name : options_.Inputs) {
    if (name == StandardInputName) continue;
    const EntryKind kind = fileSystem.Query(name);
    if (kind == EntryKind::Directory) Refuse("cannot read " + Quoted(name) + ": " + ErrorText(EISDIR));
    if (kind != EntryKind::RegularFile) {
      // Anything else but a name not there is read when its turn comes.
      FileStatus status;
      ErrorCode code = fileSystem.Identify(name, status);
      if (code != 0) Refuse("cannot read " + Quoted(name) + ": " + ErrorText(code));
      continue;
    }
    std::unique_ptr<File> file;
    if (ErrorCode code = fileSystem.OpenRead(name, file); code != 0) {
      Refuse("cannot read " + Quoted(name) + ": " + ErrorText(code));
    }
    (void)file->Close();
  }
}

void FilterRun::ReadKeyAndSequence(CollatingEngine& engine) {
  if (std::optional<std::string> refusal = qdx::ReadKeyAndSequence(run_, options_.Key, control_, engine)) {
    Refuse(*refusal);
  }
}

void FilterRun::SettleTemporaryDirectory() {
  std::string directory = options_.TempDirectory;
  if (directory.empty()) {
    std::optional<std::string> variable = run_.machine.Variable("TMPDIR");
    directory = variable && !variable->empty() ? *variable : "/tmp";
  }
  FileSystem& fileSystem = run_.fileSystem;
  ErrorCode code = fileSystem.Query(directory) == EntryKind::Directory ? fileSystem.WriteAccess(directory) : 0;
  if (fileSystem.Query(directory) != EntryKind::Directory) {
    FileStatus status;
    code = fileSystem.Identify(directory, status) != 0 ? ENOENT : ENOTDIR;
  }
  if (code != 0) Refuse("cannot use the temporary directory " + Quoted(directory) + ": " + ErrorText(code));
  if (!directory.ends_with('/')) directory += '/';
  settings_.TempDirectory = AsTyped(directory);
}

// An output file is made under a new name beside it and put in place when whole, so it
// may be one of the inputs; standard output is written as it comes, by the shared merge
// when it is a regular file.
void FilterRun::OpenOutput() {
  FileSystem& fileSystem = run_.fileSystem;
  if (options_.Output.empty()) {
    settings_.OutputFileName = AsTyped("standard output");
    if (ErrorCode code = fileSystem.OpenStandardOutput(settings_.OutputFile); code != 0) {
      Refuse("cannot write standard output: " + ErrorText(code));
    }
    settings_.OutputRegularInPlace = fileSystem.StandardOutputIsRegular();
    // Elsewhere the output may be shown on the terminal beside the progress line.
    if (progress_ != nullptr && !settings_.OutputRegularInPlace) progress_->EndBeforeWriting();
    return;
  }
  settings_.OutputFileName = AsTyped(options_.Output);
  ErrorCode code = CreateOutputFile(fileSystem, settings_);
  StopIfInterrupted(run_);  // a FIFO's open waits for a reader
  if (code != 0) Refuse("cannot create " + Quoted(options_.Output) + ": " + ErrorText(code));
}

void FilterRun::SettleInput() {
  std::vector<std::string> inputs = options_.Inputs;
  if (inputs.empty()) inputs.push_back(std::string(StandardInputName));
  if (inputs.size() == 1) {
    // One regular file, named or on standard input, is read in place as it is.
    const std::string inPlace =
        inputs[0] == StandardInputName ? run_.fileSystem.StandardInputInPlace() : inputs[0];
    if (!inPlace.empty() && run_.fileSystem.Query(inPlace) == EntryKind::RegularFile) {
      settings_.InputFileName = UserFileName{inPlace, inputs[0] == StandardInputName ? "standard input" : inPlace};
      return;
    }
  }
  const std::string spool = settings_.TempDirectory.Typed + std::string(SpoolBaseName);
  if (std::optional<std::string> fault = SpoolInputs(run_, inputs, spool)) Refuse(*fault);
  // Removed with the private directory; named in messages as the input it stands for.
  settings_.InputFileName = UserFileName{spool, inputs.size() == 1 ? inputs[0] : "the input"};
}

void FilterRun::CheckKeyFileLimit() {
  std::unique_ptr<File> input;
  uint64_t size = 0;
  if (run_.fileSystem.OpenRead(settings_.InputFileName.Typed, input) != 0 || input->Size(size) != 0) return;
  (void)input->Close();
  if (KeyFileCannotLocate(size)) {
    Refuse("the input is too large for --keys: a record may begin past byte " +
           std::to_string(LargestRecordLocation) + ", the last a key file can locate");
  }
}

// One read of the input's start, for a progress line only.
void FilterRun::MeasureInputForProgress() {
  if (progress_ == nullptr) return;
  std::unique_ptr<File> input;
  uint64_t size = 0;
  if (run_.fileSystem.OpenRead(settings_.InputFileName.Typed, input) != 0) return;
  std::string sample(static_cast<size_t>(ProgressSampleBytes), '\0');
  size_t moved = 0;
  if (input->Size(size) == 0 && input->ReadAt(0, sample.data(), sample.size(), moved) == 0) {
    progress_->SetInput(size, BytesPerRecord(std::string_view(sample).substr(0, moved)));
  }
  (void)input->Close();
}

void FilterRun::Check(const CollatingEngine& engine) {
  std::optional<Disorder> disorder = FindDisorder(run_, settings_, control_, engine);
  if (!disorder) return;
  if (options_.Check == CheckMode::Report) {
    const std::string name = options_.Inputs.empty() ? std::string(StandardInputName) : options_.Inputs[0];
    std::string line = "quordex: " + name + ":" + std::to_string(disorder->LineNumber) + ": disorder: " + disorder->Line;
    if (progress_ != nullptr) progress_->Erase();
    if (!platform_.console.AtLineStart()) platform_.console.EndLine();
    platform_.console.WriteLine(line);
  }
  throw FoundDisorder{};
}


}  // namespace

void RunFilter(Platform& platform) {
  FilterOptions options;
  if (std::optional<OptionFault> fault = ParseFilterOptions(platform.arguments, options)) {
    Voice.Refuse(platform.console, fault->Message, fault->PointToHelp);
    EndProgram(FailureExit);
  }
  if (options.Help || options.Version) {
    const std::string_view text = options.Help ? std::string_view(QuordexHelpText) : QuordexVersionLine;
    WriteAnswer(platform, text);
    return;
  }
  // Quiet, the present console's lines go to a tail kept for the failure's one line,
  // through the progress line when standard error is a terminal.
  ConsoleTail tail;
  std::optional<ProgressLine> progress;
  if (!options.Verbose && platform.console.IsTerminal()) progress.emplace(platform.console, platform.clock, tail);
  Console quietConsole(progress ? static_cast<TextSink&>(*progress) : tail);
  Console& console = options.Verbose ? platform.console : quietConsole;
  Platform run{console,          platform.standardOutput, platform.keyboard, platform.fileSystem, platform.clock,
               platform.heap,    platform.machine,        platform.interrupts, platform.pool,     platform.arguments};
  ProgressLine* shown = progress ? &*progress : nullptr;
  auto erase = [shown] {
    if (shown != nullptr) shown->Erase();
  };
  int code = 0;
  try {
    FilterRun(platform, run, options, shown).Run();
    erase();
    return;
  } catch (const FoundDisorder&) {
    erase();
    EndProgram(DisorderExit);
  } catch (const FilterRefusal& refusal) {
    erase();
    Voice.Refuse(platform.console, refusal.Message, refusal.PointToHelp);
    EndProgram(FailureExit);
  } catch (const ProgramExit& exit) {
    code = exit.Code;
  } catch (const std::bad_alloc&) {
    erase();
    Voice.Refuse(platform.console, "out of memory", false);
    EndProgram(FailureExit);
  }
  erase();
  Voice.EndFailedRun(platform, options.Verbose ? nullptr : &tail, code);
}

}  // namespace qdx
