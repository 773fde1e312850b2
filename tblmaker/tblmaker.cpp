// TBLMAKER: compiles a collating sequence specification and writes its internal form.
// It reads nothing from the keyboard; every message names the file as it was typed.
#include "tblmaker/tblmaker.h"

#include <string>

#include "engine/collating_engine.h"
#include "phases/banner.h"
#include "phases/file_names.h"
#include "phases/front_end.h"
#include "phases/sequence_messages.h"
#include "tblmaker/command_options.h"
#include "tblmaker/option_form.h"

namespace qdx {

namespace {

// The banner's lines are 77 characters wide.
void ShowTblmakerBanner(Console& console) { ShowBanner(console, "TBLMAKER (Version 2.00)", 75); }

constexpr std::string_view UsageLines[] = {
    "TBLMAKER requires two arguments.  The first is the name of the file",
    "containing the arbitrary collating sequence specification that is to be",
    "processed to convert it to internal form.  The second is the name of the file",
    "into which the internal form of the arbitrary collating sequence is to be",
    "written.",
};

// The messages of SaveInternalForm's file faults; NotLoaded has none.
std::string_view SaveErrorMessage(InternalFormSaveError error) {
  switch (error) {
    case InternalFormSaveError::CannotCreate: return "Unable to open file ";
    case InternalFormSaveError::WriteFailed: return "Error while writing into file ";
    // "Errow" is the program's own wording.
    case InternalFormSaveError::CloseFailed: return "Errow while closing file ";
    default: return {};
  }
}

// The table is written over whatever stands at the target's name, so a target that is
// the specification itself (or a link to it) would destroy it: refused before anything
// is written.
void RefuseToReplaceSpecification(Platform& platform, const UserFileName& source,
                                  const UserFileName& target) {
  if (!NamesOneFile(platform.fileSystem, source.Typed, target.Typed)) return;
  platform.console.WriteLine("Output file " + target.Shown + " is the same as the specification file!");
  EndProgram(1);
}

}  // namespace

// Every failure of the compatible form ends with exit code 1 after its message, so that
// a failed compilation never looks like a success to a script.
void RunTblmaker(Platform& platform) {
  if (IsOptionForm(platform.arguments)) return RunTblmakerOptionForm(platform);
  Console& console = platform.console;
  CollatingEngine engine(platform);
  ShowTblmakerBanner(console);
  if (platform.arguments.size() != 2) {
    for (std::string_view line : UsageLines) console.WriteLine(line);
    EndProgram(1);
  }

  const UserFileName source = MakeUserFileName(platform.arguments[0]);
  RefuseIrregularFile(platform, "specification", source.Typed, source.Shown);
  int16_t lineNumber = 0;
  std::string lineText;
  const SequenceError error = engine.CompileSequence(source.Typed, lineNumber, lineText);
  if (error != SequenceError::Ok) {
    EndWithSequenceError(console, error, source.Shown, lineNumber, lineText);
  }

  const UserFileName target = MakeUserFileName(platform.arguments[1]);
  RefuseToReplaceSpecification(platform, source, target);
  if (const InternalFormSaveError saveError = engine.SaveInternalForm(target.Typed);
      saveError != InternalFormSaveError::Ok) {
    if (!SaveErrorMessage(saveError).empty()) {
      console.WriteLine(std::string(SaveErrorMessage(saveError)) + target.Shown + ".");
    }
    EndProgram(1);
  }
  console.WriteLine("The internal form of the arbitrary collating sequence has been written into");
  console.WriteLine("file " + target.Shown + ".");
}

}  // namespace qdx
