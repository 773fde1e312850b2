// The size of the chunks in which an input held in memory is found and keyed
// (chunk_scan.h), apart from the scan so that settings can name it cheaply.
#pragma once

#include <cstddef>

namespace qdx {

constexpr size_t DefaultScanChunkBytes = 64 * 1024;
// The smallest chunk ScanChunkBytesFor chooses, and the lines it lets a chunk hold above
// that.
constexpr size_t SmallestScanChunkBytes = 16 * 1024;
constexpr size_t MostScanChunkLines = 2048;

}  // namespace qdx
