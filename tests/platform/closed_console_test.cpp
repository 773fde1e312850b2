// A console that can no longer be written ends the program with the failed write's
// error number, not by a signal.
#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace qdx {
namespace {

TEST(ClosedConsole, AWriteToAClosedPipeEndsWithItsErrorNumber) {
  test::ScratchDirectory dir;
  // The reader of the pipe is gone before the program writes its banner.
  std::string script = "( sleep 0.3; '" + test::TblmakerPath + "' a b; echo $? > '" +
                       (dir / "code") + "' ) 2>&1 | true";
  test::ProcessResult result = test::RunProcess("/bin/sh", {"-c", script});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(test::ReadFile(dir / "code"), std::to_string(EPIPE) + "\n");
}

}  // namespace
}  // namespace qdx
