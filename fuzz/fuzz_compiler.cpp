// Compiles the input as a specification text.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qdx::fuzz::Expect("fuzz_compiler", qdx::fuzz::CheckSpecification(
                                                {reinterpret_cast<const char*>(data), size}));
}
