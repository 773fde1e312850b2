// Each program as a process in an address space too small for its heap: the refusal is
// run-time error 203, reported and used as the exit code, never an abort.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

#if defined(__SANITIZE_ADDRESS__)
#define QDX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QDX_ADDRESS_SANITIZER 1
#endif
#endif

namespace qdx::test {
namespace {

// Room for the program and its libraries (about 6 MB), not for the 8 MiB heap besides.
constexpr uint64_t SmallAddressSpace = 10'000 * 1024;

TEST(StartupMemory, AHeapTheSystemRefusesIsRuntimeError203) {
#ifdef QDX_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer cannot run under a small address-space limit";
#endif
  for (const std::string& program : {QuordexPath, PrecalcPath, TblmakerPath}) {
    ProcessResult result = RunProcess(program, {}, "", "", SmallAddressSpace);
    EXPECT_EQ(result.exitCode, 203) << program << "\n" << result.standardError;
    EXPECT_EQ(result.standardError, "Runtime error 203 at AllocateHeap.\n") << program;
    EXPECT_EQ(result.standardOutput, "") << program;
  }
}

}  // namespace
}  // namespace qdx::test
