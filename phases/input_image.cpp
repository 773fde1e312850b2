#include "phases/input_image.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace qdx {

namespace {

constexpr size_t LoadChunk = 16 * 1024 * 1024;
// Below this a block is paged in by the read itself.
constexpr size_t SmallestPagedInParallel = 4 * 1024 * 1024;

// Writes a byte in every page of the block, on `threads` threads at once, each over a
// part of its own.
void PageIn(char* block, size_t size, unsigned threads) {
  if (threads <= 1 || size < SmallestPagedInParallel) return;
  constexpr size_t Page = 4096;
  const size_t part = (size / threads + Page - 1) / Page * Page;
  std::vector<std::thread> helpers;
  auto touch = [block, size](size_t from, size_t to) {
    for (size_t at = from; at < to && at < size; at += Page) block[at] = 0;
  };
  for (unsigned k = 1; k < threads && size_t{k} * part < size; ++k) {
    helpers.emplace_back(touch, size_t{k} * part, size_t{k + 1} * part);
  }
  touch(0, part);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

bool InputImage::Load(File& input, uint64_t size, uint64_t largest, unsigned threads) {
  bytes_.reset();
  size_ = 0;
  if (size == 0 || size > largest) return false;
  BulkMemory bytes = AllocateBulkMemory(static_cast<size_t>(size));
  if (!bytes) return false;
  PageIn(bytes.get(), static_cast<size_t>(size), threads);
  for (uint64_t done = 0; done < size;) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(LoadChunk, size - done));
    size_t moved = 0;
    if (input.ReadAt(done, bytes.get() + done, wanted, moved) != 0 || moved < wanted) return false;
    done += moved;
  }
  bytes_ = std::move(bytes);
  size_ = static_cast<size_t>(size);
  return true;
}

}  // namespace qdx
