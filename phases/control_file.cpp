#include "phases/control_file.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "text/character_codes.h"
#include "text/text_reader.h"
#include "text/words.h"

namespace qdx {

namespace {

// A K value held while the file is read. Numbers that leave the signed 16-bit range
// keep a value outside it (capped here, never wrapped), so that every range check
// refuses them; only values that passed all checks are stored in the settings.
using KeyValue = int32_t;
// Small enough that one more digit cannot overflow 32 bits: 1048576 * 16 + 15 is 16777231. It also
// lies beyond both the column and the length limits.
constexpr KeyValue KeyValueCap = 1 << 20;

// What a delimiter line shows before its place when its character codes fail.
std::string_view CodeMessage(CharacterCodeResult result) {
  switch (result) {
    case CharacterCodeResult::MissingClose: return "Matching > missing";
    case CharacterCodeResult::NonDigit: return "Non-digit after <";
    case CharacterCodeResult::TooLarge: return "Invalid <...> code (not in the range 0-255)";
    case CharacterCodeResult::Ok: break;
  }
  return {};
}

// The value of `c` as a digit of `base` (10 or 16), or -1.
int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An integer: an optional sign, then decimal digits or "$" and hexadecimal digits.
std::optional<KeyValue> ParseInteger(std::string_view word) {
  // "-$1F" gives -31: the sign comes first, then the base mark, then the digits.
  size_t at = 0;
  bool negative = false;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) {
    negative = word[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < word.size() && word[at] == '$') {
    base = 16;
    ++at;
  }
  // A sign or "$" with no digit after it is not a number, and neither is an empty word.
  if (at == word.size()) return std::nullopt;
  KeyValue value = 0;
  for (; at < word.size(); ++at) {
    int digit = DigitValue(word[at], base);
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    if (value > KeyValueCap) value = KeyValueCap;
  }
  return negative ? -value : value;
}

class ControlFileReader {
 public:
  ControlFileReader(Platform& platform, const UserFileName& controlFile, ControlSettings& settings,
                    RequiredControlLines required)
      : required_(required),
        console_(platform.console),
        fileSystem_(platform.fileSystem),
        controlFile_(controlFile),
        settings_(settings),
        startColumn_(settings.KeyField.StartColumn),
        fieldLength_(settings.KeyField.FieldLength) {}

  void Read();

 private:
  // The message must end in a space, since the file name follows it directly.
  [[noreturn]] void Fail(std::string_view message) {
    console_.WriteLine(std::string(message) + controlFile_.Shown + ".");
    EndProgram(1);
  }
  // Returns to the caller so that reading goes on; Read ends the program later, when it finds the
  // flag set.
  void Report(std::string_view message, const std::string& line) {
    console_.WriteLine(message);
    console_.WriteLine(line);
    errorFlag_ = true;
  }
  void ReadLines(TextReader& reader);
  void ProcessLine(const std::string& line);
  void SequenceLine(std::string& words, const std::string& line);
  void KeyFieldLine(std::string& words, const std::string& line);
  void DelimiterLine(std::string& words, const std::string& line, std::string& delimiter,
                     bool& delimiterSet, std::string_view where);
  void CheckRequiredLines();
  void StoreKeyField();

  RequiredControlLines required_;
  Console& console_;
  FileSystem& fileSystem_;
  const UserFileName& controlFile_;
  ControlSettings& settings_;
  // Both start from the caller's settings, so a length not yet read by a K line still has a value
  // to be checked.
  KeyValue startColumn_;
  KeyValue fieldLength_;
  bool keyFieldSeen_ = false;
  bool errorFlag_ = false;
};

void ControlFileReader::Read() {
  console_.EndLine();
  console_.WriteLine("Reading the control file ...");
  std::unique_ptr<File> file;
  if (ErrorCode code = fileSystem_.OpenRead(controlFile_.Typed, file); code != 0) {
    // With no free handle the file is there and readable: the handles are the trouble.
    if (ClassifyError(code) == ErrorClass::NoFileHandle) {
      console_.WriteLine("Can't open control file " + controlFile_.Shown + ".");
      console_.WriteLine(TooManyFilesAdvice);
      EndProgram(1);
    }
    Fail("Can't open control file ");
  }

  settings_.SequenceFileName.clear();
  settings_.SequenceFileBeside.clear();
  settings_.KeyField.LeftDelimiterSet = false;
  settings_.KeyField.RightDelimiterSet = false;
  settings_.KeepKeylessRecords = false;
  settings_.ReverseKeys = false;

  TextReader reader(*file);
  ReadLines(reader);
  CheckRequiredLines();
  if (errorFlag_) EndProgram(1);
  if (file->Close() != 0) Fail("Error closing control file ");
  StoreKeyField();
  settings_.SequenceFileBeside =
      SequenceNameBeside(fileSystem_, controlFile_.Typed, settings_.SequenceFileName);
}

void ControlFileReader::ReadLines(TextReader& reader) {
  std::string line;
  while (!reader.AtEnd()) {
    if (reader.ReadLine(line) != 0) Fail("Error reading from control file ");
    ProcessLine(line);
  }
  // A failed look-ahead makes the file look ended; it is still a failed read.
  if (reader.Error() != 0) Fail("Error reading from control file ");
}

void ControlFileReader::ProcessLine(const std::string& line) {
  if (line.empty() || line[0] == '*') return;
  std::string words = line;
  std::string keyword;
  NextWord(words, keyword);
  switch (UpperChar(line[0])) {
    case 'S': SequenceLine(words, line); return;
    case 'K': KeyFieldLine(words, line); return;
    case 'L':
      DelimiterLine(words, line, settings_.KeyField.LeftDelimiter,
                    settings_.KeyField.LeftDelimiterSet, " in left delimiter specification:");
      return;
    case 'R':
      DelimiterLine(words, line, settings_.KeyField.RightDelimiter,
                    settings_.KeyField.RightDelimiterSet, " in right delimiter specification:");
      return;
    case 'N': settings_.KeepKeylessRecords = true; return;
    case 'A': settings_.ReverseKeys = true; return;
    case 'U': settings_.KeyField.Utf8Columns = true; return;
    default: break;
  }
  if (line.find_first_not_of(' ') == std::string::npos) return;
  console_.WriteLine("Invalid line:");
  console_.WriteLine(line);
  EndProgram(1);
}

// A name in double quotes is everything up to the closing quote, blanks included; any
// other name is the first word, quotes and all. Whatever follows is ignored. The name is
// used whole: the line's 255 characters are its only bound.
void ControlFileReader::SequenceLine(std::string& words, const std::string& line) {
  std::string name;
  if (!words.empty() && words[0] == '"') {
    const size_t close = words.find('"', 1);
    if (close != std::string::npos) name = words.substr(1, close - 1);
  } else {
    NextWord(words, name);
  }
  if (name.empty()) {
    Report("Invalid sequence filename specification:", line);
  } else {
    settings_.SequenceFileName = name;
  }
}

void ControlFileReader::KeyFieldLine(std::string& words, const std::string& line) {
  // The length word is looked at only after a valid start: a bad start leaves the
  // length as an earlier line set it.
  bool wellFormed = false;
  std::string word;
  if (NextWord(words, word)) {
    std::optional<KeyValue> start = ParseInteger(word);
    // A word that is no number becomes 0, which the range check below refuses as well. "K x 10"
    // therefore draws two messages, one for the form and one for the column.
    startColumn_ = start.value_or(0);
    if (start && NextWord(words, word)) {
      std::optional<KeyValue> length = ParseInteger(word);
      fieldLength_ = length.value_or(0);
      wellFormed = length.has_value();
    }
  }
  if (wellFormed) {
    // Set even when a number is out of range, so that such a line is not also reported as missing.
    keyFieldSeen_ = true;
  } else {
    Report("Invalid key field specification:", line);
  }
  if (startColumn_ == 0 || startColumn_ > 255 || startColumn_ < -255) {
    Report("Invalid key field starting column (not between 1 and 255 or -1 and -255):", line);
  }
  // A length such as 300 passes here and is cut down in StoreKeyField; 40000 is an error.
  if (fieldLength_ < 1 || fieldLength_ > INT16_MAX) Report("Invalid key field length:", line);
}

void ControlFileReader::DelimiterLine(std::string& words, const std::string& line,
                                      std::string& delimiter, bool& delimiterSet,
                                      std::string_view where) {
  // A line with no word after the keyword is no error and leaves the flag as it was.
  if (!NextWord(words, delimiter)) return;
  CharacterCodeResult result = DecodeCharacterCodes(delimiter);
  if (result == CharacterCodeResult::Ok) {
    delimiterSet = true;
    return;
  }
  // Written without a line end, so that the place follows on the same line: "Matching > missing in
  // left delimiter specification:".
  console_.Write(CodeMessage(result));
  Report(where, line);
}

void ControlFileReader::CheckRequiredLines() {
  if (settings_.SequenceFileName.empty() && required_.Sequence) {
    console_.WriteLine("The required sequence filename specification is missing.");
    errorFlag_ = true;
  }
  if (!keyFieldSeen_ && required_.KeyField) {
    console_.WriteLine("The required key field specification is missing.");
    errorFlag_ = true;
  }
}

// Only reached when every K line passed its checks, so both values fit their fields.
void ControlFileReader::StoreKeyField() {
  KeyFieldSpec& spec = settings_.KeyField;
  // One delimiter of the two is enough.
  spec.DelimitersInEffect = spec.LeftDelimiterSet || spec.RightDelimiterSet;
  // A start of 10 leaves 246 characters, columns 10 to 255; a start of -20 leaves 20. A longer
  // field is shortened with a notice and the run goes on.
  KeyValue longest = startColumn_ > 0 ? 256 - startColumn_ : -startColumn_;
  if (fieldLength_ > longest) {
    console_.EndLine();
    console_.WriteLine("The specified key field length (" + std::to_string(fieldLength_) +
                       ") has been reduced to " + std::to_string(longest) + ", since that is");
    console_.WriteLine("the maximum possible length when the starting column is " +
                       std::to_string(startColumn_) + ".");
    fieldLength_ = longest;
  }
  // Neither cast loses anything: the start lies within 255 of zero, and the length is now at most
  // 255.
  spec.StartColumn = static_cast<int16_t>(startColumn_);
  spec.FieldLength = static_cast<int16_t>(fieldLength_);
}

}  // namespace

std::string SequenceNameBeside(FileSystem& fileSystem, const std::string& controlFile,
                               const std::string& name) {
  const size_t slash = controlFile.rfind('/');
  if (name.empty() || name[0] == '/' || slash == std::string::npos) return {};
  const std::string directory = controlFile.substr(0, slash + 1);
  if (fileSystem.FullPath(directory) == fileSystem.FullPath(".")) return {};
  return directory + name;
}

void ReadControlFile(Platform& platform, const UserFileName& controlFile, ControlSettings& settings,
                     RequiredControlLines required) {
  ControlFileReader(platform, controlFile, settings, required).Read();
}

}  // namespace qdx
