#include "sorter/input_image.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

namespace qdx {

namespace {

constexpr size_t LoadChunk = 16 * 1024 * 1024;
// Below this the input is read in one piece after another on the calling thread;
// above, in pieces of PieceSize shared among the pool's threads.
constexpr size_t SmallestSharedLoad = 4 * 1024 * 1024;
constexpr size_t PieceSize = 1024 * 1024;

}  // namespace

bool InputImage::Load(TaskPool& pool, File& input, uint64_t size, uint64_t largest) {
  bytes_.reset();
  view_.Release();
  size_ = 0;
  firstCtrlZ_ = 0;
  ctrlZKnown_ = false;
  longestLine_ = 0;
  noted_ = false;
  if (size == 0 || size > largest) return false;
  const size_t total = static_cast<size_t>(size);
  FileView view;
  // A view's pages are in already, and its first Ctrl-Z is left for the passes to find.
  if (input.View(size, view) == 0) {
    view_ = std::move(view);
    size_ = total;
    return true;
  }
  BulkMemory bytes = AllocateBulkMemory(total);
  if (!bytes) return false;
  // The pieces are cut by the threads wanted, so that they are the same whichever
  // threads start; each piece's pages come in by the read into them, side by side with
  // the others', and its first Ctrl-Z is looked for while it is at hand.
  const bool shared = pool.WantedThreads() > 1 && total >= SmallestSharedLoad;
  const size_t pieceSize = shared ? PieceSize : LoadChunk;
  const size_t pieces = (total + pieceSize - 1) / pieceSize;
  std::atomic<bool> failed = false;
  try {
    std::vector<size_t> firstCtrlZ(pieces, total);
    auto load = [&](size_t piece) {
      if (failed) return;  // the input is read from its file instead
      const size_t from = piece * pieceSize;
      const size_t wanted = std::min(pieceSize, total - from);
      size_t moved = 0;
      if (input.ReadAt(from, bytes.get() + from, wanted, moved) != 0 || moved < wanted) {
        failed = true;
        return;
      }
      const size_t data = DataLength(bytes.get() + from, wanted, LineEndRule::Dos);
      if (data < wanted) firstCtrlZ[piece] = from + data;
    };
    if (shared) {
      pool.ForEach(pieces, load);
    } else {
      for (size_t piece = 0; piece < pieces; ++piece) load(piece);
    }
    if (failed) return false;
    firstCtrlZ_ = *std::min_element(firstCtrlZ.begin(), firstCtrlZ.end());
    ctrlZKnown_ = true;
  } catch (const std::bad_alloc&) {
    // Memory for the pieces' work refused: the input is read from its file, as when
    // its own memory is.
    return false;
  }
  bytes_ = std::move(bytes);
  size_ = total;
  return true;
}

}  // namespace qdx
