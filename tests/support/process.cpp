/*
 * Runs a program as a child process and returns its output and exit code, either over three pipes
 * or on a pseudo-terminal. Both ways build the argument vector before forking, collect output in a
 * poll loop until it ends, then reap the child and translate its status. RunProcess feeds the
 * input as the pipe accepts it, while RunOnTerminal types one key at a time when the screen has
 * gone quiet.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qdx::test {

namespace {

// The pointers borrow from `program` and `arguments`, which must outlive the vector; execv needs
// the closing null.
std::vector<char*> ArgumentVector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell's convention: a child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& workingDirectory,
                         uint64_t addressSpaceLimit) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<char*> argv = ArgumentVector(program, arguments);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The originals must go once duplicated: a write end of the input pipe left open in the child
    // would keep it from ever seeing the end of its input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Failures before the program starts show as exit codes: 126 for the directory, 125 for the
    // memory limit, 127 for execv. _exit skips the exit handlers and buffered output copied from
    // the test process.
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    if (addressSpaceLimit != 0) {
      struct rlimit limit = {addressSpaceLimit, addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    signal(SIGPIPE, SIG_DFL);  // as a shell would start it, not as this test runs
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent drops the child's ends, or reading the output would never reach its end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that exits without reading its input then makes write fail with EPIPE instead of
  // killing the test. The setting stays in force after the call.
  signal(SIGPIPE, SIG_IGN);
  size_t sent = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  ProcessResult result;
  std::string* targets[2] = {&result.standardOutput, &result.standardError};
  int sources[2] = {out[0], err[0]};
  int open = 2;
  // Ends when both output pipes are finished, which also waits for any descendant still holding
  // them.
  while (open > 0) {
    struct pollfd fds[3];
    int count = 0;
    for (int i = 0; i < 2; ++i) {
      if (sources[i] >= 0) fds[count++] = {sources[i], POLLIN, 0};
    }
    int inputIndex = -1;
    if (in[1] >= 0) {
      inputIndex = count;
      fds[count++] = {in[1], POLLOUT, 0};
    }
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < count; ++k) {
      if (k == inputIndex) {
        if (fds[k].revents & (POLLOUT | POLLERR | POLLHUP)) {
          ssize_t wrote = write(in[1], input.data() + sent, input.size() - sent);
          if (wrote > 0) sent += static_cast<size_t>(wrote);
          // A failed write means the rest of the input is given up; closing the pipe tells the
          // child that the input has ended.
          if (wrote < 0 || sent == input.size()) {
            close(in[1]);
            in[1] = -1;
          }
        }
        continue;
      }
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = fds[k].fd == sources[0] ? 0 : 1;
      char buffer[65536];
      ssize_t got = read(sources[i], buffer, sizeof buffer);
      if (got <= 0) {
        close(sources[i]);
        sources[i] = -1;
        --open;
      } else {
        targets[i]->append(buffer, static_cast<size_t>(got));
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = ExitCodeOf(status);
  return result;
}

ProcessResult RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& keys, const std::string& workingDirectory,
                            const std::string& typeAfter) {
  int master = -1;
  std::vector<char*> argv = ArgumentVector(program, arguments);
  struct winsize size = {24, 80, 0, 0};
  // Standard input, output and error are all the terminal here, so everything shown lands in
  // standardOutput and standardError stays empty.
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty");
  if (child == 0) {
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProcessResult result;
  std::string pending = keys;
  int idleRounds = 0;  // 200 ms each; a prompt that never comes ends the wait after 30 s
  // Keys are typed only after the program has put something on the screen, and one at
  // a time, so that each lands while the program waits for a keystroke.
  while (true) {
    struct pollfd fd = {master, POLLIN, 0};
    // With keys left, 200 ms of silence is the cue to type the next one; with none left, five
    // seconds of silence end the session.
    int ready = poll(&fd, 1, pending.empty() ? 5000 : 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (pending.empty()) break;
      bool prompted = typeAfter.empty() ? !result.standardOutput.empty()
                                        : result.standardOutput.find(typeAfter) != std::string::npos;
      if (prompted) {
        if (write(master, pending.data(), 1) == 1) pending.erase(0, 1);
      } else if (++idleRounds > 150) {
        // Without the kill, a program still waiting for its prompt could hold up waitpid; the
        // result is then 137.
        kill(child, SIGKILL);
        break;
      }
      continue;
    }
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    // On Linux, reading the master fails with EIO once the program's side is closed, so an error
    // is an ordinary end here.
    if (got <= 0) break;
    result.standardOutput.append(buffer, static_cast<size_t>(got));
  }
  // Closed before the wait, so that a program still running is hung up with SIGHUP.
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = ExitCodeOf(status);
  return result;
}

}  // namespace qdx::test
