// The key and sequence options of a filter command line, which a program that keys
// records takes beside or in place of a control file: each stands for one control file
// line (--sequence for S, --columns for K, --left and --right for L and R,
// --keep-keyless for N, --reverse-key for A, --utf8-columns for U), and laid onto what a
// control file gave, the options win.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/collating_engine.h"
#include "phases/control_file.h"
#include "platform/platform.h"

namespace qdx {

// The lines of --help that tell the key and sequence options, the same in every program.
inline constexpr std::string_view KeyOptionsHelp =
    "      --control=FILE        read the control file FILE\n"
    "      --sequence=FILE       the collating sequence, as text or in internal form (S)\n"
    "      --columns=START[,LENGTH]  the key field: LENGTH columns from START, a\n"
    "                            negative START counting from the end (K); without\n"
    "                            either, the whole line\n"
    "      --left=TEXT           the key begins after TEXT, <n> codes allowed (L)\n"
    "      --right=TEXT          the key ends before TEXT, <n> codes allowed (R)\n"
    "      --keep-keyless        keep the records that have no key (N)\n"
    "      --reverse-key         reverse every key byte for byte before sorting (A)\n"
    "      --utf8-columns        the input is UTF-8: columns count characters (U)\n";

struct KeyColumns {
  int16_t StartColumn = 1;  // 1 to 255, or -1 to -255 counted from the record's end
  int16_t FieldLength = 0;  // at most what the start leaves of a record
};

struct KeyOptions {
  std::string ControlFile;   // empty: none
  std::string SequenceFile;  // empty: the control file's
  std::optional<KeyColumns> Columns;
  std::optional<std::string> LeftDelimiter;   // its character codes decoded
  std::optional<std::string> RightDelimiter;
  bool KeepKeyless = false;
  bool ReverseKey = false;
  bool Utf8Columns = false;
};

// A long option's name and whether it takes a value.
struct LongOptionName {
  std::string_view Name;
  bool TakesValue = false;
};

// The long options TakeKeyOption understands, for a command line's table.
extern const std::span<const LongOptionName> KeyOptionNames;

// Takes the option `name` (one of KeyOptionNames, without "--") with `value` (empty
// for an option without one) into `options`. Returns nothing on success, else why the
// value is refused, as one line without the program's name.
std::optional<std::string> TakeKeyOption(std::string_view name, std::string_view value, KeyOptions& options);

// The key of a run that names no key field: the whole record text.
KeyFieldSpec WholeRecordKey();

// The lines a control file must hold when these options come with it: no S line when
// --sequence names the sequence, and never a K line (without one the key is the whole
// record, or the one --columns gives).
RequiredControlLines RequiredLinesWith(const KeyOptions& options);

// Lays the options onto `control` (what a control file gave, or a fresh one given
// WholeRecordKey()): each option given replaces what it stands for. A sequence named
// by --sequence is looked for under that name only.
void ApplyKeyOptions(const KeyOptions& options, ControlSettings& control);

// Reads the key and the sequence that `options` give into `control`, with the control
// file they name (which then needs only RequiredLinesWith(options)), and loads the
// sequence into `engine`. A control or sequence file named that cannot be reached is
// refused before anything is read: the line "cannot read 'NAME': REASON" is returned.
// A fault of what they hold ends the program as in the present form (ReadControlFile,
// LoadCollatingSequence). Nothing on success.
std::optional<std::string> ReadKeyAndSequence(Platform& platform, const KeyOptions& options,
                                              ControlSettings& control, CollatingEngine& engine);

}  // namespace qdx
