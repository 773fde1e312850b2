// The control file: which collating sequence to load and where the key lies.
#pragma once

#include <cstdint>
#include <string>

#include "engine/file_names.h"
#include "platform/platform.h"

namespace qdx {

struct KeyFieldSpec {
  int16_t StartColumn = 0;
  int16_t FieldLength = 0;
  std::string LeftDelimiter;
  std::string RightDelimiter;
  bool LeftDelimiterSet = false;
  bool RightDelimiterSet = false;
  bool DelimitersInEffect = false;
};

struct ControlSettings {
  std::string SequenceFileName;  // as written in the control file, at most 79
  KeyFieldSpec KeyField;
  bool KeepKeylessRecords = false;
  bool ReverseKeys = false;
};

// Reads the control file `controlFile` (opened as typed, named in messages as shown)
// into `settings`, reporting every problem on the console. Returns only when the whole
// file is valid; otherwise ends the program with exit code 1.
void ReadControlFile(Platform& platform, const UserFileName& controlFile, ControlSettings& settings);

// Takes the next space-separated word off the front of `text` (see the control file
// format); false when `text` is empty.
bool NextWord(std::string& text, std::string& word);
// Replaces the character codes in `text`; result 0 success, 1 ">" missing, 2 a non-digit
// after "<", 3 a code above 255.
bool DecodeCharacterCodes(std::string& text, int16_t& result);

}  // namespace qdx
