// Loads the input as an internal form file.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qdx::fuzz::Expect("fuzz_loader", qdx::fuzz::CheckInternalForm(
                                              {reinterpret_cast<const char*>(data), size}));
}
