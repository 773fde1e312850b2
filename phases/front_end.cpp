/*
 * Prints the shared usage text and vets the file arguments. RequireExistingFile settles existence
 * through FileExists first, then hands the name to RefuseIrregularFile, which returns for a
 * regular file and ends the program for a device or pipe. Lookups take the typed name, messages
 * the shown one.
 */
#include "phases/front_end.h"

namespace qdx {

namespace {

constexpr std::string_view ArgumentLines[] = {
    "   (1) The name of the control file.  This file specifies (a) the name of the",
    "file containing the arbitrary collating sequence to be used for sorting and",
    "(b) the location and size of the key field in the input records.  It may also",
    "specify (c) delimiters that determine where the key begins and ends in the key",
    "field and (d) how QUORDEX is to treat records that lack a key.",
    "   (2) The name of the text file containing the records to be sorted (the",
    "input file).",
};

}  // namespace

// The extern declaration in the header gives this const external linkage; the array it views has
// static storage, so the span stays valid.
const std::span<const std::string_view> ControlAndInputUsageLines = ArgumentLines;

void ShowUsageText(Console& console, std::string_view title, std::span<const std::string_view> rest) {
  console.WriteLine(title);
  for (std::string_view line : ControlAndInputUsageLines) console.WriteLine(line);
  for (std::string_view line : rest) console.WriteLine(line);
  EndProgram(1);
}

UserFileName RequireExistingFile(Platform& platform, size_t index, std::string_view kind) {
  UserFileName name = MakeUserFileName(platform.arguments.at(index));
  if (FileExists(platform.fileSystem, name.Typed)) {
    RefuseIrregularFile(platform, kind, name.Typed, name.Shown);
    return name;
  }
  platform.console.WriteLine("Can't find " + std::string(kind) + " file " + name.Shown + ".");
  EndProgram(1);
}

void RefuseIrregularFile(Platform& platform, std::string_view kind, const std::string& typed,
                         std::string_view shown) {
  // Returning is no proof that the file exists: Missing and Directory leave here too, so the
  // caller must test for them itself.
  if (platform.fileSystem.Query(typed) != EntryKind::Other) return;
  platform.console.WriteLine("The " + std::string(kind) + " file " + std::string(shown) +
                             " is not a regular file.");
  EndProgram(1);
}

}  // namespace qdx
