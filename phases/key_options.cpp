/*
 * Turns the key and sequence options of a command line into control settings and a loaded
 * collating sequence. TakeKeyOption checks one option at a time and stores it in a KeyOptions
 * without touching any settings. ReadKeyAndSequence then starts from a whole-record key, lets the
 * control file write over it, lays the options on top through ApplyKeyOptions and loads the
 * sequence last. That order is what lets an option win over the control file.
 */
#include "phases/key_options.h"

#include <array>
#include <charconv>

#include "phases/sequence_loading.h"
#include "text/character_codes.h"
#include "text/text_reader.h"

namespace qdx {

namespace {

constexpr std::array<LongOptionName, 8> KeyOptionTable = {{
    {"control", true},
    {"sequence", true},
    {"columns", true},
    {"left", true},
    {"right", true},
    {"keep-keyless", false},
    {"reverse-key", false},
    {"utf8-columns", false},
}};

// A whole decimal number with an optional sign, or nothing.
std::optional<int32_t> ParseDecimal(std::string_view text) {
  int32_t value = 0;
  const char* first = text.data();
  // from_chars takes a leading minus but not a plus, so the plus is stepped over here.
  if (!text.empty() && text[0] == '+') ++first;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(first, last, value);
  // Equal pointers mean an empty text or a lone "+"; an end short of last means trailing
  // characters, as in "12x". A number too large for int32_t comes back as an error.
  if (first == last || error != std::errc() || end != last) return std::nullopt;
  return value;
}

// The longest field that a key starting at `start` can have in a record of
// MaxLineLength: to the record's end.
int32_t LongestField(int32_t start) {
  // Start 10 leaves columns 10 to 255, that is 246; start -10 leaves the last 10.
  return start > 0 ? static_cast<int32_t>(MaxLineLength) + 1 - start : -start;
}

std::optional<std::string> TakeColumns(std::string_view value, KeyOptions& options) {
  const size_t comma = value.find(',');
  // Without a comma, find gives npos and substr takes the whole value as the start.
  const std::optional<int32_t> start = ParseDecimal(value.substr(0, comma));
  const int32_t last = static_cast<int32_t>(MaxLineLength);
  if (!start || *start == 0 || *start > last || *start < -last) {
    return "invalid --columns start in '" + std::string(value) +
           "': a column from 1 to 255, or from -1 to -255 counted from the end";
  }
  int32_t length = LongestField(*start);
  if (comma != std::string_view::npos) {
    const std::optional<int32_t> given = ParseDecimal(value.substr(comma + 1));
    if (!given || *given < 1 || *given > INT16_MAX) {
      return "invalid --columns length in '" + std::string(value) + "': a number from 1 to 32767";
    }
    // As a K line's length, a longer one is cut to what the start leaves.
    length = std::min(*given, length);
  }
  // Both casts fit: the start lies within 255 of zero and the length is at most LongestField.
  // "250,20" becomes start 250, length 6.
  options.Columns = KeyColumns{static_cast<int16_t>(*start), static_cast<int16_t>(length)};
  return std::nullopt;
}

std::optional<std::string> TakeDelimiter(std::string_view name, std::string_view value,
                                         std::optional<std::string>& delimiter) {
  // Decoding changes this copy in place, so the messages can still quote the value as it was
  // typed.
  std::string text(value);
  switch (DecodeCharacterCodes(text)) {
    case CharacterCodeResult::Ok: break;
    case CharacterCodeResult::MissingClose: return "matching > missing in --" + std::string(name) + "=" + std::string(value);
    case CharacterCodeResult::NonDigit: return "non-digit after < in --" + std::string(name) + "=" + std::string(value);
    case CharacterCodeResult::TooLarge:
      return "invalid <...> code (not in the range 0-255) in --" + std::string(name) + "=" + std::string(value);
  }
  // Tested after decoding, on the text that will be searched for. An empty delimiter would be
  // found at position 0 of every field, and as the right one it would cut every key to nothing.
  if (text.empty()) return "--" + std::string(name) + " needs a delimiter";
  delimiter = std::move(text);
  return std::nullopt;
}

}  // namespace

const std::span<const LongOptionName> KeyOptionNames = KeyOptionTable;

// Stores one option, a repeated one replacing the value stored before. The switches ignore
// `value`, and a name outside KeyOptionNames falls through to success without effect, so the
// caller must match names against that table first.
std::optional<std::string> TakeKeyOption(std::string_view name, std::string_view value, KeyOptions& options) {
  if (name == "control" || name == "sequence") {
    if (value.empty()) return "--" + std::string(name) + " needs a file name";
    (name == "control" ? options.ControlFile : options.SequenceFile) = std::string(value);
    return std::nullopt;
  }
  if (name == "columns") return TakeColumns(value, options);
  if (name == "left") return TakeDelimiter(name, value, options.LeftDelimiter);
  if (name == "right") return TakeDelimiter(name, value, options.RightDelimiter);
  if (name == "keep-keyless") options.KeepKeyless = true;
  if (name == "reverse-key") options.ReverseKey = true;
  if (name == "utf8-columns") options.Utf8Columns = true;
  return std::nullopt;
}

KeyFieldSpec WholeRecordKey() {
  KeyFieldSpec spec;
  spec.StartColumn = 1;
  spec.FieldLength = static_cast<int16_t>(LongestField(1));
  return spec;
}

RequiredControlLines RequiredLinesWith(const KeyOptions& options) {
  return RequiredControlLines{.Sequence = options.SequenceFile.empty(), .KeyField = false};
}

void ApplyKeyOptions(const KeyOptions& options, ControlSettings& control) {
  if (!options.SequenceFile.empty()) {
    control.SequenceFileName = options.SequenceFile;
    // Cleared with the name, or what the control file left here would stay beside a sequence file
    // it does not belong to.
    control.SequenceFileBeside.clear();
  }
  KeyFieldSpec& key = control.KeyField;
  if (options.Columns) {
    key.StartColumn = options.Columns->StartColumn;
    key.FieldLength = options.Columns->FieldLength;
  }
  if (options.LeftDelimiter) {
    key.LeftDelimiter = *options.LeftDelimiter;
    key.LeftDelimiterSet = true;
  }
  if (options.RightDelimiter) {
    key.RightDelimiter = *options.RightDelimiter;
    key.RightDelimiterSet = true;
  }
  // ExtractKeyField looks at neither delimiter unless this is set. It is worked out from the
  // merged flags, so --left beside a control file's right delimiter puts both in effect.
  key.DelimitersInEffect = key.LeftDelimiterSet || key.RightDelimiterSet;
  // The switches can only turn a setting on; one that is absent leaves what the control file
  // chose.
  if (options.Utf8Columns) key.Utf8Columns = true;
  if (options.KeepKeyless) control.KeepKeylessRecords = true;
  if (options.ReverseKey) control.ReverseKeys = true;
}

std::optional<std::string> ReadKeyAndSequence(Platform& platform, const KeyOptions& options,
                                              ControlSettings& control, CollatingEngine& engine) {
  auto cannotRead = [](const std::string& name, ErrorCode code) {
    return "cannot read '" + name + "': " + ErrorText(code);
  };
  // Set before the control file is read, since that file may lack a K line and the key must then
  // be the whole record.
  control.KeyField = WholeRecordKey();
  if (!options.ControlFile.empty()) {
    std::unique_ptr<File> file;
    // Opened only to learn whether it can be, so that a failure is returned as a line;
    // ReadControlFile is given the name, not this handle.
    if (ErrorCode code = platform.fileSystem.OpenRead(options.ControlFile, file); code != 0) {
      return cannotRead(options.ControlFile, code);
    }
    (void)file->Close();
    ReadControlFile(platform, MakeUserFileName(options.ControlFile), control, RequiredLinesWith(options));
  }
  if (!options.SequenceFile.empty()) {
    FileStatus status;
    if (ErrorCode code = platform.fileSystem.Identify(options.SequenceFile, status); code != 0) {
      return cannotRead(options.SequenceFile, code);
    }
  }
  ApplyKeyOptions(options, control);
  LoadCollatingSequence(platform, control, engine);
  return std::nullopt;
}

}  // namespace qdx
