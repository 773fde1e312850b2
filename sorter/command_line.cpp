#include "sorter/command_line.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "phases/front_end.h"
#include "phases/held_input.h"
#include "phases/key_file_limit.h"
#include "phases/memory_budget.h"
#include "sorter/output_file.h"
#include "sorter/run_cleanup.h"
#include "sorter/runs/run_file_messages.h"

namespace qdx {

namespace {

constexpr std::string_view CheckPlace = "CheckCommandLine";
constexpr std::string_view KeysOption = "/KEYS";

// The usage text after arguments (1) and (2).
constexpr std::string_view UsageEnd[] = {
    "   (3) The path specifying where temporary files created by the program are to",
    "be placed.",
    "   (4) The name to be given to the output file.",
    "",
    "   The output is normally a text file containing the records of the input file",
    "in sorted order.  If, however, the option /KEYS is specified following the",
    "last argument, the output will be a binary file consisting of the internal",
    "sort keys in sorted order, with each key accompanied by the location of the",
    "corresponding record in the input file.",
    "",
    "   See QUORDEX.DOC for more detailed information.",
};

// Writes `message` followed by `name` as one line and ends the program with exit code 1.
[[noreturn]] void Refuse(Console& console, std::string_view message, std::string_view name) {
  std::string line(message);
  line.append(name);
  console.WriteLine(line);
  EndProgram(1);
}

// The argument count, the option and the memory budget, before any file is looked at.
void CheckArguments(Platform& platform, RunSettings& settings) {
  const std::vector<std::string>& arguments = platform.arguments;
  if (arguments.size() < 4 || arguments.size() > 5) ShowUsage(platform.console);
  settings.KeysOutput = false;
  if (arguments.size() == 5) {
    if (UpperCased(arguments[4]) != KeysOption) {
      Refuse(platform.console, "Invalid option: ", arguments[4]);
    }
    settings.KeysOutput = true;
  }
  settings.LargestHeldInput = LargestHeldInput(MemoryBudget(platform));
}

// An input the user may not read is reported here, in the words the input phase uses
// for it, before the output file is settled and perhaps emptied.
void RequireReadableInput(Platform& platform, const UserFileName& input) {
  std::unique_ptr<File> file;
  if (platform.fileSystem.OpenRead(input.Typed, file) != 0) {
    platform.console.WriteLine("Unable to open file " + input.Shown + ".");
    EndProgram(1);
  }
  ErrorCode code = file->Close();
  if (code != 0) RuntimeError(platform.console, code, CheckPlace);
}

void CheckNamedFiles(Platform& platform, RunSettings& settings) {
  FileSystem& fileSystem = platform.fileSystem;
  Console& console = platform.console;
  settings.ControlFileName = RequireExistingFile(platform, 0, "control");
  settings.InputFileName = RequireExistingFile(platform, 1, "input");
  RequireReadableInput(platform, settings.InputFileName);
  UserFileName& directory = settings.TempDirectory;
  directory = MakeUserFileName(platform.arguments[2]);
  if (!DirectoryExists(fileSystem, directory.Typed)) {
    Refuse(console, "Invalid directory for temporary files: ", directory.Shown);
  }
  // A multi-pass run would otherwise find out when its first pass is over.
  if (fileSystem.WriteAccess(directory.Typed) != 0) {
    Refuse(console, "Can't write into the directory for temporary files: ", directory.Shown);
  }
  if (!directory.Typed.ends_with('/')) {
    directory.Typed += '/';
    directory.Shown += '/';
  }
}

// Asks whether the existing output file may be overwritten. Keys other than Y and N in
// either case are ignored without a sign; the end of input answers N, so nothing is
// overwritten unasked.
bool MayOverwrite(Platform& platform, const UserFileName& output) {
  Console& console = platform.console;
  console.WriteLine("Output file " + output.Shown + " already exists.");
  console.Write("Do you want to overwrite it? (y/n) ");
  char answer = 'N';
  while (std::optional<char> key = platform.keyboard.ReadKey()) {
    StopIfInterrupted(platform);
    char upper = UpperChar(*key);
    if (upper == 'Y' || upper == 'N') {
      answer = *key;
      break;
    }
  }
  StopIfInterrupted(platform);
  console.Write(std::string_view(&answer, 1));
  console.EndLine();
  return answer == 'Y' || answer == 'y';
}

// Creates the output file; false, after saying so, when it cannot be created.
bool CreateOutput(Platform& platform, RunSettings& settings) {
  // Text and key output are both plain bytes here, so one kind of creation serves both.
  ErrorCode code = CreateOutputFile(platform.fileSystem, settings);
  StopIfInterrupted(platform);  // a FIFO's open waits for a reader
  if (code == 0) return true;
  settings.OutputFile.reset();
  platform.console.WriteLine("Can't open output file " + settings.OutputFileName.Shown + ".");
  return false;
}

// The rename prompt: the next name to try, or the end of the program on a null line
// (an empty line or the end of input).
UserFileName AskForAnotherName(Platform& platform) {
  platform.console.WriteLine("Enter a different name, or a null line to quit:");
  std::optional<std::string> line = platform.keyboard.ReadLine();
  StopIfInterrupted(platform);
  if (!line || line->empty()) EndProgram(1);
  return MakeUserFileName(*line);
}

// Settles the output file with the user until one is created.
void SettleOutputFile(Platform& platform, RunSettings& settings) {
  FileSystem& fileSystem = platform.fileSystem;
  Console& console = platform.console;
  const std::string& inputName = settings.InputFileName.Typed;
  settings.OutputFileName = MakeUserFileName(platform.arguments[3]);
  while (true) {
    const UserFileName& output = settings.OutputFileName;
    // Any other name of the input (a link) is refused too, since the output is emptied
    // before the input is read; a name differing only in letter case is another file.
    if (NamesOneFile(fileSystem, inputName, output.Typed)) {
      console.WriteLine("Output file " + output.Shown + " is the same as the input file!");
      console.WriteLine("This isn't permitted; the output file must be different from the input file.");
    } else if (!FileExists(fileSystem, output.Typed) || WrittenAsStream(fileSystem, output.Typed) ||
               MayOverwrite(platform, output)) {
      // A device or a FIFO is written to, not overwritten: nothing of it is lost.
      if (CreateOutput(platform, settings)) return;
    }
    settings.OutputFileName = AskForAnotherName(platform);
  }
}

// The input is opened under its name as typed. Once the output is open, this open is
// the first to meet a limit on open files: it gets the advice the passes and the merge
// give for it.
uint64_t InputFileSize(Platform& platform, const std::string& inputName) {
  std::unique_ptr<File> input;
  ErrorCode code = platform.fileSystem.OpenRead(inputName, input);
  if (ClassifyError(code) == ErrorClass::NoFileHandle) {
    platform.console.WriteLine(TooManyFilesAdvice);
    EndProgram(1);
  }
  if (code != 0) RuntimeError(platform.console, code, CheckPlace);
  uint64_t size = 0;
  code = input->Size(size);
  if (code != 0) RuntimeError(platform.console, code, CheckPlace);
  code = input->Close();
  if (code != 0) RuntimeError(platform.console, code, CheckPlace);
  return size;
}

// /KEYS output of an input whose records could begin past the key file's last location
// is refused from the input's size, before the output is settled and before any pass.
void CheckKeyFileLimit(Platform& platform, const RunSettings& settings) {
  if (!KeyFileCannotLocate(InputFileSize(platform, settings.InputFileName.Typed))) return;
  Console& console = platform.console;
  console.WriteLine("The file to be sorted is too large for /KEYS output: a record may begin past");
  console.WriteLine("byte " + std::to_string(LargestRecordLocation) +
                    ", the last a key file can locate. Text output has no such limit.");
  EndProgram(1);
}

// Whether two existing names lie on one file system; a name that cannot be told is
// taken to share it, so that its room is asked for both.
bool OnOneFileSystem(FileSystem& fileSystem, const std::string& first, const std::string& second) {
  FileStatus a, b;
  if (fileSystem.Identify(first, a) != 0 || fileSystem.Identify(second, b) != 0) return true;
  return a.Device == b.Device;
}

// Ends the program after a refusal of room, the output file removed again.
[[noreturn]] void RefuseForRoom(Platform& platform, RunSettings& settings) {
  ErrorCode code = DiscardOutputFile(platform.fileSystem, settings);
  if (code != 0) RuntimeError(platform.console, code, CheckPlace);
  EndProgram(1);
}

// Text output may grow to the size of the input, so the output's file system must have
// that much room (equal is enough). The output is new, beside an existing file that it
// replaces only when complete, so the old file's space does not count as free. A space
// that cannot be told (-1) is below every size and is refused. A stream (a device, a
// FIFO) holds nothing and is not measured.
//
// An input not held in memory travels through the run files: the text of its records
// goes to the temporary directory beside their keys, so that directory must have room
// for the input's bytes, and for the output's too when both lie on one file system. The
// keys are counted by the passes alone; the held road's run files hold keys only and
// are not measured.
void CheckFreeSpace(Platform& platform, RunSettings& settings) {
  FileSystem& fileSystem = platform.fileSystem;
  Console& console = platform.console;
  const uint64_t size = InputFileSize(platform, settings.InputFileName.Typed);
  const bool outputMeasured = !settings.OutputTemporaryName.empty();
  const UserFileName& output = settings.OutputFileName;
  if (outputMeasured && fileSystem.FreeSpace(output.Typed) < static_cast<int64_t>(size)) {
    // File systems here have no drive letters: the first character of the full path
    // stands in for one.
    std::string drive = fileSystem.FullPath(output.Typed).substr(0, 1);
    console.WriteLine("There isn't enough space on drive " + drive + ": to hold the output file.");
    RefuseForRoom(platform, settings);
  }
  uint64_t needed = CarriedTextBytesAtMost(size, settings.LargestHeldInput);
  if (needed == 0) return;
  const UserFileName& directory = settings.TempDirectory;
  if (outputMeasured && OnOneFileSystem(fileSystem, settings.OutputTemporaryName, directory.Typed)) {
    needed += size;
  }
  if (fileSystem.FreeSpace(directory.Typed) >= static_cast<int64_t>(needed)) return;
  console.WriteLine("There isn't enough space in the directory for temporary files " + directory.Shown +
                    " to hold the run files.");
  console.WriteLine("A file to be sorted this large needs " + std::to_string(needed) +
                    " bytes free there, for its records" + (needed > size ? " and the output file." : "."));
  RefuseForRoom(platform, settings);
}

}  // namespace

void MakeRunDirectory(Platform& platform, RunSettings& settings) {
  FileSystem& fileSystem = platform.fileSystem;
  UserFileName& directory = settings.TempDirectory;
  fileSystem.RemoveAbandoned(directory.Typed);
  std::vector<std::string> avoid = {fileSystem.FullPath(settings.OutputFileName.Typed)};
  if (!settings.OutputTargetName.empty()) avoid.push_back(fileSystem.FullPath(settings.OutputTargetName));
  std::string baseName;
  std::unique_ptr<RunDirectory> made;
  ErrorCode code = fileSystem.MakeRunDirectory(directory.Typed, avoid, baseName, made);
  if (code != 0) {
    Console& console = platform.console;
    console.WriteLine("I/O error " + std::to_string(code) +
                      " creating a private directory in the directory for temporary files " +
                      directory.Shown + ".");
    if (ClassifyError(code) == ErrorClass::NoFileHandle) console.WriteLine(TooManyFilesAdvice);
    EndProgram(1);
  }
  settings.Created->HoldDirectory(std::move(made));
  directory.Typed += baseName + "/";
  directory.Shown += baseName + "/";
}

void ShowUsage(Console& console) {
  ShowUsageText(console, "   QUORDEX requires four arguments:", UsageEnd);
}

void CheckCommandLine(Platform& platform, RunSettings& settings) {
  CheckArguments(platform, settings);
  CheckNamedFiles(platform, settings);
  if (settings.KeysOutput) CheckKeyFileLimit(platform, settings);
  SettleOutputFile(platform, settings);
  if (!settings.KeysOutput) CheckFreeSpace(platform, settings);
  MakeRunDirectory(platform, settings);
}

}  // namespace qdx
