/*
 * Asks the open input file for its status again and compares it with the one kept in the sort
 * state, ending the program on a difference.
 */
#include "sorter/merge/merge_input.h"

namespace qdx {

namespace {

[[noreturn]] void EndForChangedInput(Console& console, const RunSettings& settings) {
  // A counter may have left the line unfinished; the message needs its own.
  if (!console.AtLineStart()) console.EndLine();
  console.WriteLine("The input file " + settings.InputFileName.Shown + " changed during the sort.");
  EndProgram(1);
}

}  // namespace

void RequireUnchangedInput(Platform& platform, const RunSettings& settings,
                           const SortState& state, std::string_view place) {
  FileStatus now;
  ErrorCode code = state.Input->Status(now);
  if (code != 0) RuntimeError(platform.console, code, place);
  if (!now.UnchangedSince(state.InputStatus) || state.Image.Cut()) EndForChangedInput(platform.console, settings);
}

}  // namespace qdx
