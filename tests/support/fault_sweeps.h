// Checks shared by the fault sweeps: how a run that memory was refused to must end.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qdx::test {

// The console ends in "Runtime error 203 at PLACE." on a line of its own: nothing of
// an open progress line before it on the same line, nothing after it.
inline void ExpectHeapOverflowReport(const std::string& console) {
  const size_t at = console.rfind("Runtime error 203 at ");
  ASSERT_NE(std::string::npos, at) << console;
  EXPECT_TRUE(at == 0 || console[at - 1] == '\n') << console;
  EXPECT_EQ(console.size() - 1, console.find('\n', at)) << console;
}

}  // namespace qdx::test
