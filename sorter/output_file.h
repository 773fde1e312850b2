// The sorter's output appears only when it is complete. A regular file (or a name not
// yet in use) is written under a temporary name beside the file it replaces and renamed
// into place after its last record is written and the file closed, so a run that fails
// or is interrupted leaves an existing output as it was. A device or a FIFO is written
// in place, as a stream: nothing to replace, nothing to remove.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "sorter/run_settings.h"

namespace qdx {

// True when `name` is written in place: it exists and is neither a regular file nor a
// directory.
bool WrittenAsStream(FileSystem& fileSystem, const std::string& name);

// Creates the output for settings.OutputFileName and leaves it open in
// settings.OutputFile; a temporary file is listed in settings.Created, and what killed
// runs left beside it is removed (FileSystem::RemoveAbandoned). The system's error
// number on failure, with nothing created.
ErrorCode CreateOutputFile(FileSystem& fileSystem, RunSettings& settings);

// Removes the output created by CreateOutputFile, unfinished: its temporary file,
// never a file of the user's (a stream is only closed). The error number of the close
// or else of the removal, else 0; the file is removed even when its close fails.
ErrorCode DiscardOutputFile(FileSystem& fileSystem, RunSettings& settings);

// Closes the output and puts it in place. A failure ends the program through the
// run-time error report naming `place`; the temporary file is then removed with the
// run's other files, and an existing output is left as it was.
void PlaceOutputFile(Platform& platform, RunSettings& settings, std::string_view place);

}  // namespace qdx
