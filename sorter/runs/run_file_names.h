// The names of the sorter's temporary files, inside the run's private directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "phases/file_names.h"

namespace qdx {

// The file `baseName` in `tempDirectory` (which ends with "/"), in both forms.
UserFileName TemporaryFileNameFor(const UserFileName& tempDirectory, std::string_view baseName);
// The run file of `pass` in `tempDirectory` (which ends with "/"), in both forms.
UserFileName RunFileNameFor(const UserFileName& tempDirectory, int32_t pass);

}  // namespace qdx
