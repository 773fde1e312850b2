// What the command line and the file checks settle for the rest of the sorter's run.
#pragma once

#include <memory>
#include <string>

#include "phases/file_names.h"
#include "platform/platform.h"

namespace qdx {

struct RunSettings {
  UserFileName ControlFileName;
  UserFileName InputFileName;
  // Both forms end with "/": run file names are this directory followed by their base
  // name, opened under the typed form and shown in the upper-case one.
  UserFileName TempDirectory;
  UserFileName OutputFileName;
  // The sequence file as the control file names it, set once the control file is read:
  // a run file must not replace it either.
  std::string SequenceFileName;
  bool KeysOutput = false;
  // Created empty by the command line check, written and closed by the merge.
  std::unique_ptr<File> OutputFile;
};

}  // namespace qdx
