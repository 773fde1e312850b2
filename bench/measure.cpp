// Runs a command several times and reports its median wall time, its CPU time and its peak
// memory.
//
//   bench_measure [--runs N] [--stdin FILE] [--stdout FILE] [--stderr FILE] [--remove FILE]...
//                 -- PROGRAM [ARGUMENT]...
//
// Each run starts with the --remove files deleted (so a program that asks before overwriting
// its output never finds it), standard input from the --stdin FILE, standard output to the
// --stdout FILE and standard error to the --stderr FILE (all three /dev/null by default), so
// that a filter is started directly, with no shell around it. On success one line
// goes to standard output:
//
//   MEDIAN_SECONDS MINIMUM_SECONDS PEAK_RSS_KIB MEDIAN_CPU_SECONDS
//
// The CPU time is the child's user and system time together (from wait4, so it counts every
// thread of the program). The peak is the largest ru_maxrss of all runs. It includes the few pages of this tool that
// the child holds between fork and exec, a floor of about a megabyte common to every command.
// A run that cannot start, exits with a code other than 0 or dies of a signal ends the
// measurement with a message on standard error and exit code 1.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  int runs = 7;
  std::string stdinFile = "/dev/null";
  std::string stdoutFile = "/dev/null";
  std::string stderrFile = "/dev/null";
  std::vector<std::string> removeFiles;
  std::vector<char*> command;  // ends with nullptr
};

struct RunResult {
  double seconds = 0;
  double cpuSeconds = 0;
  long maxRssKib = 0;
};

[[noreturn]] void Usage() {
  std::fputs("usage: bench_measure [--runs N] [--stdin FILE] [--stdout FILE] [--stderr FILE]"
             " [--remove FILE]... -- PROGRAM [ARGUMENT]...\n",
             stderr);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) Usage();
    const char* value = argv[++i];
    if (name == "--runs") {
      char* end = nullptr;
      long runs = std::strtol(value, &end, 10);
      if (*end != '\0' || runs < 1 || runs > 1000) Usage();
      options.runs = static_cast<int>(runs);
    } else if (name == "--stdin") {
      options.stdinFile = value;
    } else if (name == "--stdout") {
      options.stdoutFile = value;
    } else if (name == "--stderr") {
      options.stderrFile = value;
    } else if (name == "--remove") {
      options.removeFiles.push_back(value);
    } else {
      Usage();
    }
  }
  if (i + 1 >= argc) Usage();
  options.command.assign(argv + i + 1, argv + argc);
  options.command.push_back(nullptr);
  return options;
}

// Only async-signal-safe calls between fork and exec. The child reports a failed exec by
// writing its errno into `errorPipe`, which exec closes on success.
[[noreturn]] void RunChild(const Options& options, const char* stdinPath, const char* stdoutPath,
                          const char* stderrPath, int errorPipe) {
  int input = open(stdinPath, O_RDONLY);
  int output = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int errors = open(stderrPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (input >= 0 && output >= 0 && errors >= 0 && dup2(input, 0) >= 0 && dup2(output, 1) >= 0 &&
      dup2(errors, 2) >= 0) {
    execvp(options.command[0], options.command.data());
  }
  int error = errno;
  ssize_t ignored = write(errorPipe, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

bool RunOnce(const Options& options, int runNumber, RunResult& result) {
  for (const std::string& file : options.removeFiles) {
    if (unlink(file.c_str()) != 0 && errno != ENOENT) {
      std::fprintf(stderr, "bench_measure: cannot remove %s: %s\n", file.c_str(),
                   std::strerror(errno));
      return false;
    }
  }
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    std::perror("bench_measure: pipe");
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("bench_measure: fork");
    return false;
  }
  if (child == 0) {
    RunChild(options, options.stdinFile.c_str(), options.stdoutFile.c_str(), options.stderrFile.c_str(),
             errorPipe[1]);
  }
  close(errorPipe[1]);

  int status = 0;
  struct rusage usage {};
  pid_t waited;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const auto end = std::chrono::steady_clock::now();

  int execError = 0;
  bool execFailed = read(errorPipe[0], &execError, sizeof execError) == sizeof execError;
  close(errorPipe[0]);
  const char* program = options.command[0];
  if (waited < 0) {
    std::perror("bench_measure: wait4");
    return false;
  }
  if (execFailed) {
    std::fprintf(stderr, "bench_measure: cannot run %s: %s\n", program, std::strerror(execError));
    return false;
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "bench_measure: run %d of %s died of signal %d\n", runNumber, program,
                 WTERMSIG(status));
    return false;
  }
  if (WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_measure: run %d of %s exited with code %d\n", runNumber, program,
                 WEXITSTATUS(status));
    return false;
  }
  result.seconds = std::chrono::duration<double>(end - start).count();
  result.maxRssKib = usage.ru_maxrss;  // kibibytes on Linux
  result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::vector<double> seconds;
  std::vector<double> cpuSeconds;
  long peakKib = 0;
  for (int run = 1; run <= options.runs; ++run) {
    RunResult result;
    if (!RunOnce(options, run, result)) return 1;
    seconds.push_back(result.seconds);
    cpuSeconds.push_back(result.cpuSeconds);
    peakKib = std::max(peakKib, result.maxRssKib);
  }
  std::printf("%.6f %.6f %ld %.6f\n", Median(seconds),
              *std::min_element(seconds.begin(), seconds.end()), peakKib, Median(cpuSeconds));
  return 0;
}
