// A console that can no longer be written ends the program with the failed write's
// error number, not by a signal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "tests/support/process.h"

namespace qdx {
namespace {

TEST(ClosedConsole, AWriteToAClosedPipeEndsWithItsErrorNumber) {
  int console[2];
  ASSERT_EQ(pipe(console), 0);
  close(console[0]);  // the reader is gone before the program writes its banner
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(console[1], 2);
    close(console[1]);
    signal(SIGPIPE, SIG_DFL);  // as a shell would start it
    execl(test::TblmakerPath.c_str(), test::TblmakerPath.c_str(), "a", "b", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(console[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), EPIPE);
}

}  // namespace
}  // namespace qdx
