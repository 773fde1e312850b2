/*
 * Puts together the help text of precalc from two fixed pieces with the key options' help from
 * phases/key_options.h between them, so a change to that wording there shows here without an edit.
 */
#include "estimator/filter_help.h"

#include <string>

#include "phases/key_options.h"

namespace qdx {

// The extern declaration in the header gives this const external linkage; without that include it
// would be local to this file. The joining makes it a run-time initialization, so static
// initializers in other files must not read it, as their order against this one is not fixed. The
// piece after KeyOptionsHelp opens with a newline, which gives a blank line only if KeyOptionsHelp
// ends its own last line.
const std::string PrecalcHelpText = std::string(
    "Usage: precalc [OPTION]... [FILE]\n"
    "  or:  precalc CONTROL INPUT\n"
    "Predict what quordex needs to sort FILE with the same options: its records and\n"
    "keys, the memory, passes, temporary files and disk space of the sort, and the\n"
    "size of its output.  Nothing is sorted and no file is written.  With no FILE, or\n"
    "when FILE is -, read standard input; a pipe is predicted as a file of the same\n"
    "bytes.  The report goes to standard output.\n"
    "\n"
    "The key and the sequence, as quordex takes them (each as the control file line\n"
    "named; options win over a control file):\n")
    + std::string(KeyOptionsHelp) + std::string(
    "\n"
    "The sort predicted:\n"
    "  -S, --buffer-size=SIZE    quordex's memory budget, as QUORDEX_MEMORY: a number\n"
    "                            and b, K (the default), M, G, T, or % of the memory\n"
    "      --parallel=N          N threads, as QUORDEX_THREADS\n"
    "  -v, --verbose             show the banner and the progress of the passes on\n"
    "                            standard error\n"
    "      --help                display this help and exit\n"
    "      --version             output version information and exit\n"
    "\n"
    "Exit status: 0 on success, 2 on any trouble; a failure is one line on standard\n"
    "error.\n"
    "\n"
    "The second form is the compatible one: the control file and the input file, with\n"
    "the banner and the progress always shown, and exit status 1 after a failure.\n"
    "\n"
    "The manual, QUORDEX.DOC, is installed in share/doc/quordex under the install\n"
    "prefix: /usr/local/share/doc/quordex/QUORDEX.DOC by default.  See also precalc(1).\n");

}  // namespace qdx
