// A regular file's bytes seen in place, through a read-only mapping, for the inputs the
// sorter holds whole: no copy, and no page of fresh memory for each page of the input.
// A file that is cut short while it is mapped would end the program with SIGBUS at the
// first read past its new end; a view stands guard against that: such a page reads as
// zeros from then on, and the view says it was cut (Cut), so that the run ends with the
// message of a file changed during the sort rather than by a signal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdx {

class FileView {
 public:
  FileView() = default;
  ~FileView() { Release(); }
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  FileView(FileView&& other) noexcept { *this = static_cast<FileView&&>(other); }
  FileView& operator=(FileView&& other) noexcept;

  const char* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Viewing() const { return data_ != nullptr; }
  // True once a page of the view was read past the end of its file: the file was cut
  // short after it was mapped, and those bytes read as zeros.
  bool Cut() const;
  // Unmaps the view.
  void Release();

  // Takes over `size` bytes mapped at `data` and stands guard over them. False, taking
  // nothing, when no guard can be had (too many views at once): the caller unmaps them.
  bool Guard(const char* data, size_t size);

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
  int guard_ = -1;  // the view's place among the guarded ranges
};

}  // namespace qdx
