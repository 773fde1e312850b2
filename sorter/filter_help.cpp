/*
 * Holds the help text of the filter form as one string, assembled once at program start from two
 * literal parts with the shared description of the key options between them. Nothing here ties the
 * words to the code that reads the options, so a changed option, default or exit status has to be
 * changed here by hand as well.
 */
#include "sorter/filter_help.h"

#include <string>

#include "phases/key_options.h"

namespace qdx {

// The first literal ends with a newline, so KeyOptionsHelp starts on a line of its own under its
// heading; the last literal opens with a newline, which gives a blank line only if KeyOptionsHelp
// ends its own last line. The std::string wrappers are needed because + does not join two plain
// literals. The string is built during static initialization, so an initializer in another source
// file must not read it. By the exit status rule, an interrupt (signal 2) gives 130.
const std::string QuordexHelpText = std::string(
    "Usage: quordex [OPTION]... [FILE]...\n"
    "  or:  quordex CONTROL INPUT TEMPDIR OUTPUT [/KEYS]\n"
    "Write the lines of the FILEs, read in order as one input, to standard output in\n"
    "the order of a collating sequence that you write.  With no FILE, or when FILE is\n"
    "-, read standard input.  Records of equal keys keep their input order.\n"
    "\n"
    "The key and the sequence (each as the control file line named; options win over\n"
    "a control file):\n")
    + std::string(KeyOptionsHelp) + std::string(
    "\n"
    "What is written:\n"
    "  -o, --output=FILE         write to FILE, whole, then put it in place; FILE may\n"
    "                            be one of the inputs\n"
    "      --keys                write the key file (the sort keys and the records'\n"
    "                            places) in place of the records\n"
    "  -r, --reverse             descending order, equal keys still in input order\n"
    "  -u, --unique              only the first record of each run of equal keys\n"
    "  -c, --check[=diagnose-first]  write nothing: check that the input is in order,\n"
    "                            and report the first record that is not\n"
    "  -C, --check=quiet, --check=silent  like -c, but report nothing\n"
    "  -s, --stable              accepted: the order is always stable\n"
    "\n"
    "How it runs:\n"
    "  -T, --temporary-directory=DIR  temporary files in DIR, not $TMPDIR or /tmp\n"
    "  -S, --buffer-size=SIZE    the memory budget, as QUORDEX_MEMORY: a number and\n"
    "                            b, K (the default), M, G, T, or % of the memory\n"
    "      --parallel=N          N threads, as QUORDEX_THREADS\n"
    "  -v, --verbose             show the progress of the passes and the totals on\n"
    "                            standard error\n"
    "      --help                display this help and exit\n"
    "      --version             output version information and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when --check finds the input out of order, 2 on any\n"
    "other trouble, 128+N after signal N.\n"
    "\n"
    "The second form is the compatible one: the control file, the input file, the\n"
    "directory for temporary files and the output file, with /KEYS for the key file.\n"
    "\n"
    "The manual, QUORDEX.DOC, is installed in share/doc/quordex under the install\n"
    "prefix: /usr/local/share/doc/quordex/QUORDEX.DOC by default.  See also quordex(1).\n");

}  // namespace qdx
