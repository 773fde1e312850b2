#include "engine/control_file.h"

namespace qdx {

// Placeholder until the control file reader lands.
void ReadControlFile(Platform&, const UserFileName&, ControlSettings&) { EndProgram(1); }
bool NextWord(std::string&, std::string&) { return false; }
bool DecodeCharacterCodes(std::string&, int16_t& result) {
  result = 0;
  return true;
}

}  // namespace qdx
