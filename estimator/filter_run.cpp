#include "estimator/filter_run.h"

#include <csignal>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/collating_engine.h"
#include "estimator/command_line.h"
#include "estimator/filter_help.h"
#include "estimator/filter_options.h"
#include "estimator/precalc.h"
#include "estimator/report.h"
#include "estimator/simulation.h"
#include "phases/control_file.h"
#include "phases/failure_line.h"
#include "phases/key_options.h"
#include "phases/memory_budget.h"

namespace qdx {

namespace {

const FailureVoice Voice("precalc");
constexpr std::string_view StandardInputName = "-";

// A refusal of the filter form's own: one line "precalc: ..." on the console that the
// user sees, and the end of the run. It is written past a quiet console.
struct FilterRefusal {
  std::string Message;
  bool PointToHelp = false;
};

[[noreturn]] void Refuse(std::string message, bool pointToHelp = false) {
  throw FilterRefusal{std::move(message), pointToHelp};
}

[[noreturn]] void RefuseToRead(const std::string& name, ErrorCode code) {
  Refuse("cannot read " + (name == StandardInputName ? std::string("standard input") : "'" + name + "'") + ": " +
         ErrorText(code));
}

class PrecalcFilterRun {
 public:
  PrecalcFilterRun(Platform& run, const PrecalcOptions& options) : run_(run), options_(options) {}

  void Run();

 private:
  void SetBudgetAndThreads();
  void OpenInput();

  Platform& run_;  // with the run's own console
  const PrecalcOptions& options_;
  EstimatorSettings settings_;
  // The input when it is read once, as a stream; else it is read by name
  // (settings_.InputFileName).
  std::unique_ptr<File> stream_;
};

void PrecalcFilterRun::Run() {
  CollatingEngine engine(run_);
  if (options_.Verbose) ShowPrecalcBanner(run_.console);
  const KeyOptions& key = options_.Key;
  if (key.ControlFile.empty() && key.SequenceFile.empty()) {
    Refuse("no collating sequence: give --sequence=FILE or --control=FILE", true);
  }
  SetBudgetAndThreads();
  OpenInput();
  ControlSettings control;
  if (std::optional<std::string> refusal = ReadKeyAndSequence(run_, key, control, engine)) Refuse(*refusal);
  EstimatorStatistics statistics;
  if (stream_) {
    RunStreamSimulation(run_, settings_, control, engine, std::move(stream_), statistics);
  } else {
    RunPassSimulation(run_, settings_, control, engine, statistics);
  }
  WriteEstimateReport(run_, settings_, statistics);
}

// The option wins over the variable; a value that is not a size is refused before any
// file is looked at.
void PrecalcFilterRun::SetBudgetAndThreads() {
  const std::optional<uint64_t> budget = ChosenMemoryBudget(options_.BufferSize, run_);
  if (!budget) Refuse("invalid -S argument '" + options_.BufferSize + "'");
  settings_.LargestHeldInput = LargestHeldInput(*budget);
  if (options_.Threads != 0) {
    const unsigned threads = options_.Threads;
    run_.pool.SetWantedThreads([threads] { return threads; });
  }
}

// A regular file, named or on standard input, is read by name, as the present form
// reads its input; anything else but a directory (a pipe, a FIFO, a device) once, as a
// stream. The input is reached before the control file is read, so that a wrong name
// costs nothing more.
void PrecalcFilterRun::OpenInput() {
  FileSystem& fileSystem = run_.fileSystem;
  const std::string& name = options_.Input;
  if (name == StandardInputName) {
    const std::string inPlace = fileSystem.StandardInputInPlace();
    if (!inPlace.empty() && fileSystem.Query(inPlace) == EntryKind::RegularFile) {
      settings_.InputFileName = UserFileName{inPlace, "standard input"};
      settings_.InputFileSize = InputFileSizeOf(fileSystem, inPlace);
      return;
    }
    if (ErrorCode code = fileSystem.OpenStandardInput(stream_); code != 0) RefuseToRead(name, code);
    return;
  }
  const EntryKind kind = fileSystem.Query(name);
  if (kind == EntryKind::Directory) RefuseToRead(name, EISDIR);
  if (kind == EntryKind::RegularFile) {
    std::unique_ptr<File> file;
    if (ErrorCode code = fileSystem.OpenRead(name, file); code != 0) RefuseToRead(name, code);
    (void)file->Close();  // opened again by the simulation
    settings_.InputFileName = MakeUserFileName(name);
    settings_.InputFileSize = InputFileSizeOf(fileSystem, name);
    return;
  }
  // A name not there fails here, with the system's reason.
  if (ErrorCode code = fileSystem.OpenStream(name, stream_); code != 0) RefuseToRead(name, code);
}


}  // namespace

void RunPrecalcFilter(Platform& platform) {
  PrecalcOptions options;
  if (std::optional<OptionFault> fault = ParsePrecalcOptions(platform.arguments, options)) {
    Voice.Refuse(platform.console, fault->Message, fault->PointToHelp);
    EndProgram(FailureExit);
  }
  if (options.Help || options.Version) {
    const std::string_view text = options.Help ? std::string_view(PrecalcHelpText) : PrecalcVersionLine;
    WriteAnswer(platform, text);
    return;
  }
  // Quiet, the present console's lines go to a tail kept for the failure's one line.
  ConsoleTail tail;
  Console quietConsole(tail);
  Console& console = options.Verbose ? platform.console : quietConsole;
  Platform run{console,          platform.standardOutput, platform.keyboard, platform.fileSystem, platform.clock,
               platform.heap,    platform.machine,        platform.interrupts, platform.pool,     platform.arguments};
  int code = 0;
  try {
    PrecalcFilterRun(run, options).Run();
    return;
  } catch (const FilterRefusal& refusal) {
    Voice.Refuse(platform.console, refusal.Message, refusal.PointToHelp);
    EndProgram(FailureExit);
  } catch (const ProgramExit& exit) {
    code = exit.Code;
  } catch (const std::bad_alloc&) {
    Voice.Refuse(platform.console, "out of memory", false);
    EndProgram(FailureExit);
  }
  Voice.EndFailedRun(platform, options.Verbose ? nullptr : &tail, code);
}

}  // namespace qdx
