#include "tblmaker/option_form.h"

#include <string>
#include <string_view>

#include "engine/collating_engine.h"
#include "phases/banner.h"
#include "phases/failure_line.h"
#include "phases/file_names.h"
#include "phases/sequence_messages.h"
#include "platform/platform.h"
#include "tblmaker/command_options.h"

namespace qdx {

namespace {

constexpr std::string_view HelpText =
    "Usage: tblmaker [OPTION]... -o FILE SPECIFICATION\n"
    "  or:  tblmaker SPECIFICATION INTERNAL-FORM-FILE\n"
    "Compile the collating sequence SPECIFICATION into its internal form, which\n"
    "quordex and precalc load in place of the specification without compiling it.\n"
    "\n"
    "  -o, --output=FILE   write the internal form into FILE: written whole, then put\n"
    "                        in the place of an existing FILE without a question\n"
    "      --help          display this help and exit\n"
    "      --version       output version information and exit\n"
    "\n"
    "Nothing is shown on success. A failure is one line on standard error, and the\n"
    "exit status is 2; 0 is success.\n"
    "\n"
    "The second form, two names and no option, is the compatible one: it shows its\n"
    "banner and messages and ends with exit status 1 after a failure.\n"
    "\n"
    "The collating sequence language is described in tblmaker(1) and in the user's\n"
    "manual, QUORDEX.DOC, installed in share/doc/quordex beside the examples.\n";

const FailureVoice Voice("tblmaker");

// Writes "tblmaker: `message`", and the pointer to the help for a command line that was
// not understood, then ends the program with FailureExit, as the other programs' filter
// forms do.
[[noreturn]] void Fail(Console& console, std::string_view message, bool pointToHelp = false) {
  Voice.Refuse(console, message, pointToHelp);
  EndProgram(FailureExit);
}

[[noreturn]] void FailOnFile(Console& console, const std::string& name, ErrorCode code) {
  Fail(console, name + ": " + ErrorText(code));
}

void Show(Platform& platform, std::string_view text) {
  if (ErrorCode code = platform.standardOutput.Write(text); code != 0) {
    Fail(platform.console, "write error: " + ErrorText(code));
  }
}

// The specification must be a regular file that opens; the compiler's own refusal of
// one that does not would give no reason.
void RequireReadableSpecification(Platform& platform, const UserFileName& source) {
  if (source.Typed == "-") {
    Fail(platform.console, "the specification is read from a file, not from standard input");
  }
  if (platform.fileSystem.Query(source.Typed) == EntryKind::Other) {
    Fail(platform.console, source.Shown + ": not a regular file");
  }
  std::unique_ptr<File> file;
  if (ErrorCode code = platform.fileSystem.OpenRead(source.Typed, file); code != 0) {
    FailOnFile(platform.console, source.Shown, code);
  }
  (void)file->Close();  // only opened to learn that it opens
}

void Compile(Platform& platform, CollatingEngine& engine, const UserFileName& source) {
  int16_t lineNumber = 0;
  std::string lineText;
  const SequenceError error = engine.CompileSequence(source.Typed, lineNumber, lineText);
  if (error == SequenceError::Ok) return;
  if (error == SequenceError::HeapOverflow) {
    Fail(platform.console, "not enough memory to compile " + source.Shown);
  }
  Fail(platform.console, SequenceErrorLine(error, source.Shown, lineNumber));
}

// Writes the internal form into a new file beside the target and renames it over the
// target only when it is whole and closed, so a failure leaves the target as it was and
// no file of this run behind. A device or a FIFO (/dev/stdout into a pipe) is written to
// as a stream: it holds nothing to lose, and nothing may be renamed over it.
void WriteOutput(Platform& platform, CollatingEngine& engine, const UserFileName& target) {
  FileSystem& fileSystem = platform.fileSystem;
  Console& console = platform.console;
  ErrorCode failure = 0;
  if (fileSystem.Query(target.Typed) == EntryKind::Other) {
    std::unique_ptr<File> stream;
    if (failure = fileSystem.Create(target.Typed, CreateMode::Replace, stream); failure == 0) {
      engine.WriteInternalForm(*stream, failure);
      const ErrorCode closed = stream->Close();
      if (failure == 0) failure = closed;
    }
    if (failure != 0) FailOnFile(console, target.Shown, failure);
    return;
  }
  ReplacementFile replacement;
  if (failure = fileSystem.CreateReplacement(target.Typed, replacement); failure != 0) {
    FailOnFile(console, target.Shown, failure);
  }
  engine.WriteInternalForm(*replacement.Opened, failure);
  const ErrorCode closed = replacement.Opened->Close();
  if (failure == 0) failure = closed;
  if (failure == 0) failure = fileSystem.Rename(replacement.TemporaryName, replacement.TargetName);
  if (failure != 0) {
    (void)fileSystem.Delete(replacement.TemporaryName);
    FailOnFile(console, target.Shown, failure);
  }
}

}  // namespace

void RunTblmakerOptionForm(Platform& platform) {
  TblmakerOptions options;
  if (std::string refusal = ReadTblmakerOptions(platform.arguments, options); !refusal.empty()) {
    Fail(platform.console, refusal, true);
  }
  switch (options.Wanted) {
    case TblmakerOptions::Action::ShowHelp: return Show(platform, HelpText);
    case TblmakerOptions::Action::ShowVersion:
      return Show(platform, "tblmaker (QUORDEX) " + std::string(QuordexVersion) + "\n");
    case TblmakerOptions::Action::Compile: break;
  }
  const UserFileName source = MakeUserFileName(options.Specification);
  const UserFileName target = MakeUserFileName(options.Output);
  RequireReadableSpecification(platform, source);
  if (NamesOneFile(platform.fileSystem, source.Typed, target.Typed)) {
    Fail(platform.console, "output file " + target.Shown + " is the same as the specification file");
  }
  CollatingEngine engine(platform);
  Compile(platform, engine, source);
  WriteOutput(platform, engine, target);
}

}  // namespace qdx
