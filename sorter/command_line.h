// The sorter's front end: the command line, the checks of the named files and the
// settling of the output file with the user.
#pragma once

#include "platform/platform.h"
#include "sorter/run_settings.h"

namespace qdx {

// Checks the arguments (control file, input file, temporary directory, output file,
// optional "/KEYS") in a fixed order, asks the user about an output file that exists or
// cannot be created, creates the output file empty and, for text output, makes sure its
// file system has room for a copy of the input, and the temporary directory for the
// records of an input not held in memory. Returns only with every field of
// `settings` set and `settings.OutputFile` open; every refusal ends the program with
// exit code 1, a failing file operation on a file just found through the run-time error
// report.
void CheckCommandLine(Platform& platform, RunSettings& settings);

// The run's private directory for its run files, made inside settings.TempDirectory
// (which ends with "/") once the output is settled, so that its name is none the output
// is put at; what runs that were killed left there is removed first. From here on the
// run files are named inside it: TempDirectory is the private directory, with "/". A
// directory that cannot be made ends the program with exit code 1.
void MakeRunDirectory(Platform& platform, RunSettings& settings);

// Writes the usage text and ends the program with exit code 1.
[[noreturn]] void ShowUsage(Console& console);

}  // namespace qdx
