// The size of the chunks in which an input held in memory is found and keyed
// (chunk_scan.h), apart from the scan so that settings can name it cheaply.
#pragma once

#include <cstddef>

namespace qdx {

constexpr size_t DefaultScanChunkBytes = 64 * 1024;

}  // namespace qdx
