/*
 * Joins directory and base name in both forms, adding no separator: pass 3 in "/tmp/x/" gives
 * "/tmp/x/QDXSPILL.3".
 */
#include "sorter/runs/run_file_names.h"

#include <string>

namespace qdx {

UserFileName TemporaryFileNameFor(const UserFileName& tempDirectory, std::string_view baseName) {
  return UserFileName{tempDirectory.Typed + std::string(baseName),
                      tempDirectory.Shown + std::string(baseName)};
}

UserFileName RunFileNameFor(const UserFileName& tempDirectory, int32_t pass) {
  return TemporaryFileNameFor(tempDirectory, "QDXSPILL." + std::to_string(pass));
}

}  // namespace qdx
