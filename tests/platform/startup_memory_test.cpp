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

// An address space that holds the program but not the 8 MiB heap besides: the smallest
// limit under which it starts at all, found by trying, since a program linked against
// shared libraries needs several megabytes more than one linked statically.
TEST(StartupMemory, AHeapTheSystemRefusesIsRuntimeError203) {
#ifdef QDX_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer cannot run under a small address-space limit";
#endif
  for (const std::string& program : {QuordexPath, PrecalcPath, TblmakerPath}) {
    bool started = false;
    for (uint64_t megabytes = 2; megabytes <= 16 && !started; ++megabytes) {
      ProcessResult result = RunProcess(program, {}, "", "", megabytes * 1024 * 1024);
      // Below the program's own size it cannot start: killed, or failing in the loader.
      if ((result.standardError.empty() && result.standardOutput.empty()) ||
          result.standardError.find("error while loading shared libraries") != std::string::npos) {
        continue;
      }
      started = true;
      EXPECT_EQ(result.exitCode, 203) << program << " under " << megabytes << " MB\n" << result.standardError;
      EXPECT_EQ(result.standardError, "Runtime error 203 at AllocateHeap.\n") << program;
      EXPECT_EQ(result.standardOutput, "") << program;
    }
    EXPECT_TRUE(started) << program << " never started";
  }
}

}  // namespace
}  // namespace qdx::test
