// The control file: which collating sequence to load and where the key lies.
#pragma once

#include <cstdint>
#include <string>

#include "phases/file_names.h"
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
  // The input is UTF-8: the record text is the line's first 255 characters and the
  // columns count characters, a valid UTF-8 sequence being one and any other byte one
  // of its own. Set by a U line (or an option of the program), never cleared by the
  // reader. Off: columns count bytes.
  bool Utf8Columns = false;
};

struct ControlSettings {
  std::string SequenceFileName;  // as written in the control file, whole
  // Where SequenceFileName is looked for when it does not exist from the current
  // directory: the name beside the control file. Empty when there is no second place
  // (an absolute name, or a control file in the current directory), and for a name
  // given in some other way than by the control file.
  std::string SequenceFileBeside;
  KeyFieldSpec KeyField;
  bool KeepKeylessRecords = false;
  bool ReverseKeys = false;
};

// The sequence file `name` as it reads beside the control file `controlFile` (both as
// typed): the control file's directory part, up to its last "/", then the name. Empty
// when there is no second place: `name` is absolute, `controlFile` has no directory
// part, or its directory is the current one (compared as full paths made lexically).
std::string SequenceNameBeside(FileSystem& fileSystem, const std::string& controlFile,
                               const std::string& name);

// The lines a control file must hold. Both, unless a command line's options give what
// they stand for; a K line that is not required and not there leaves the key field that
// `settings` held before the file was read.
struct RequiredControlLines {
  bool Sequence = true;
  bool KeyField = true;
};

// Reads the control file `controlFile` (opened as typed, named in messages as shown)
// into `settings`, reporting every problem on the console. Returns only when the whole
// file is valid; otherwise ends the program with exit code 1.
void ReadControlFile(Platform& platform, const UserFileName& controlFile, ControlSettings& settings,
                     RequiredControlLines required = {});

}  // namespace qdx
