#include "phases/input_image.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "text/text_reader.h"

namespace qdx {

namespace {

constexpr size_t LoadChunk = 16 * 1024 * 1024;
// Below this the input is read on one thread; above, in pieces of PieceSize by all.
constexpr size_t SmallestSharedLoad = 4 * 1024 * 1024;
constexpr size_t PieceSize = 1024 * 1024;

}  // namespace

bool InputImage::Load(File& input, uint64_t size, uint64_t largest, unsigned threads) {
  bytes_.reset();
  size_ = 0;
  dataEnd_ = 0;
  if (size == 0 || size > largest) return false;
  BulkMemory bytes = AllocateBulkMemory(static_cast<size_t>(size));
  if (!bytes) return false;
  const size_t total = static_cast<size_t>(size);
  // Each thread takes the next piece: its pages come in by the read into them, side by
  // side with the others', and its first Ctrl-Z is looked for while it is at hand.
  const bool shared = threads > 1 && total >= SmallestSharedLoad;
  const size_t pieceSize = shared ? PieceSize : LoadChunk;
  const size_t pieces = (total + pieceSize - 1) / pieceSize;
  std::vector<size_t> firstCtrlZ(pieces, total);
  std::atomic<size_t> next = 0;
  std::atomic<bool> failed = false;
  char* block = bytes.get();
  auto load = [&] {
    for (size_t piece = next.fetch_add(1); piece < pieces && !failed; piece = next.fetch_add(1)) {
      const size_t from = piece * pieceSize;
      const size_t wanted = std::min(pieceSize, total - from);
      size_t moved = 0;
      if (input.ReadAt(from, block + from, wanted, moved) != 0 || moved < wanted) {
        failed = true;
        return;
      }
      const size_t data = DataLength(block + from, wanted);
      if (data < wanted) firstCtrlZ[piece] = from + data;
    }
  };
  {
    std::vector<std::jthread> helpers;
    try {
      for (unsigned k = 1; shared && k < threads && k < pieces; ++k) helpers.emplace_back(load);
    } catch (const std::system_error&) {
      // Fewer threads: the pieces are taken by those there are.
    }
    load();
  }
  if (failed) return false;
  const size_t dataEnd = *std::min_element(firstCtrlZ.begin(), firstCtrlZ.end());
  bytes_ = std::move(bytes);
  size_ = total;
  dataEnd_ = dataEnd;
  return true;
}

}  // namespace qdx
