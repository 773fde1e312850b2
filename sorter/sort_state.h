// The sorter's pass state: what the pass loop leaves for the merge.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/file_names.h"

namespace qdx {

struct RunFileInfo {
  UserFileName RunFileName;
  int32_t RunFileSize = 0;
};

struct SortState {
  int16_t PassNumber = 0;
  uint16_t KeysInPass = 0;
  int16_t RunCount = 0;
  int32_t RecordsRead = 0;
  int32_t RecordsDiscarded = 0;
  int32_t KeysTruncated = 0;
  int32_t KeyMemorySize = 0;
  std::vector<RunFileInfo> Runs;  // passes 1..RunCount
};

}  // namespace qdx
