#include "platform/file_view.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace qdx {

namespace {

// The ranges guarded against a file cut short under them. Read by the signal handler,
// so they are lock-free atomics; a handful is enough, as a run views one input.
constexpr int GuardedRanges = 8;
struct GuardedRange {
  std::atomic<uintptr_t> Begin{0};
  std::atomic<uintptr_t> End{0};
  std::atomic<bool> Cut{false};
};
GuardedRange Guarded[GuardedRanges];
std::mutex GuardsTaken;  // taking and giving back a place; the handler never locks it
std::once_flag HandlerInstalled;
std::atomic<uintptr_t> PageSize{4096};  // the system's, read before the handler is set

// A fault past the end of a viewed file, met by this very thread: the page is replaced by
// one of zeros, and the read that faulted goes on over it. A SIGBUS of any other cause is
// the default one. Only lock-free atomics and system calls are used here.
void OnBusError(int signal, siginfo_t* info, void*) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedRange& range : Guarded) {
    const uintptr_t begin = range.Begin.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= range.End.load(std::memory_order_acquire)) continue;
    const uintptr_t page = PageSize.load(std::memory_order_relaxed);
    void* at = reinterpret_cast<void*>(address & ~(page - 1));
    // The system call itself, past any wrapper that a checking build puts around mmap.
    const long mapped = syscall(SYS_mmap, at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (mapped == -1) break;
    range.Cut.store(true, std::memory_order_release);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);  // the fault comes again and ends the program
}

void InstallHandler() {
  PageSize.store(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

FileView& FileView::operator=(FileView&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = other.data_;
    size_ = other.size_;
    guard_ = other.guard_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.guard_ = -1;
  }
  return *this;
}

bool FileView::Guard(const char* data, size_t size) {
  Release();
  std::call_once(HandlerInstalled, InstallHandler);
  std::lock_guard<std::mutex> lock(GuardsTaken);
  for (int k = 0; k < GuardedRanges; ++k) {
    GuardedRange& range = Guarded[k];
    if (range.Begin.load(std::memory_order_relaxed) != 0) continue;
    range.Cut.store(false, std::memory_order_relaxed);
    range.End.store(reinterpret_cast<uintptr_t>(data) + size, std::memory_order_release);
    range.Begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
    data_ = data;
    size_ = size;
    guard_ = k;
    return true;
  }
  return false;
}

bool FileView::Cut() const {
  return guard_ >= 0 && Guarded[guard_].Cut.load(std::memory_order_acquire);
}

void FileView::Release() {
  if (data_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(GuardsTaken);
    Guarded[guard_].Begin.store(0, std::memory_order_release);
    Guarded[guard_].End.store(0, std::memory_order_release);
  }
  munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  guard_ = -1;
}

}  // namespace qdx
