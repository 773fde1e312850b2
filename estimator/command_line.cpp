#include "estimator/command_line.h"

#include <string_view>

namespace qdx {

namespace {

constexpr std::string_view UsageText[] = {
    "   PRECALC requires two arguments:",
    "   (1) The name of the control file.  This file specifies (a) the name of the",
    "file containing the arbitrary collating sequence to be used for sorting and",
    "(b) the location and size of the key field in the input records.  It may also",
    "specify (c) delimiters that determine where the key begins and ends in the key",
    "field and (d) how QUORDEX is to treat records that lack a key.",
    "   (2) The name of the text file containing the records to be sorted (the",
    "input file).",
    "",
    "   See QUORDEX.DOC for more detailed information.",
};

// Ends the program with `message` and the name when the name is not an existing file.
void RequireFile(Platform& platform, const UserFileName& name, std::string_view message) {
  if (FileExists(platform.fileSystem, name.typed)) return;
  platform.console.Write(message);
  platform.console.Write(name.shown);
  platform.console.WriteLine(".");
  EndProgram(1);
}

}  // namespace

void ShowEstimatorUsage(Console& console) {
  for (std::string_view line : UsageText) console.WriteLine(line);
  EndProgram(1);
}

void CheckEstimatorCommandLine(Platform& platform, EstimatorSettings& settings) {
  if (platform.arguments.size() != 2) ShowEstimatorUsage(platform.console);
  settings.ControlFileName = MakeUserFileName(platform.arguments[0]);
  RequireFile(platform, settings.ControlFileName, "Can't find control file ");
  settings.InputFileName = MakeUserFileName(platform.arguments[1]);
  RequireFile(platform, settings.InputFileName, "Can't find input file ");
}

}  // namespace qdx
