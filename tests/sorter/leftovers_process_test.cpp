// quordex as a process, seen from the files it leaves: each run keeps its run files in
// a private directory of its own, so any number of runs share a temporary directory; no
// name the run makes is taken from the output; what a killed run left is removed by the
// next run that meets it, and nothing of the user's is.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/sorter/front_end_support.h"
#include "tests/support/build_kind.h"

namespace qdx::test {
namespace {

// Records of the Spanish example's alphabet in random order; each pass takes at most
// 16383 of them, so `count` decides the number of run files.
std::string Records(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += "nombre" + std::to_string(random() % 1000000) + " llave chica\r\n";
  }
  return text;
}

// A quordex started in `directory` with standard error in `directory`/`errorFile` and
// standard input empty. "%p" in an argument is replaced by the child's own process id,
// so that an output can be named like the files that very run makes.
// A nonzero `openFiles` is the limit on open files (ulimit -n) of the child, which holds
// no descriptor but standard input, output and error.
pid_t StartQuordex(const std::string& directory, std::vector<std::string> arguments,
                   const std::string& errorFile, const std::string& threads = "1", rlim_t openFiles = 0) {
  pid_t child = fork();
  if (child != 0) return child;
  const std::string pid = std::to_string(getpid());
  for (std::string& argument : arguments) {
    for (size_t at = argument.find("%p"); at != std::string::npos; at = argument.find("%p")) {
      argument.replace(at, 2, pid);
    }
  }
  if (chdir(directory.c_str()) != 0) _exit(120);
  int input = open("/dev/null", O_RDONLY);
  int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (input < 0 || error < 0 || dup2(input, 0) < 0 || dup2(error, 2) < 0) _exit(121);
  setenv("QUORDEX_THREADS", threads.c_str(), 1);
  if (openFiles != 0) {
    for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
    const struct rlimit limit = {openFiles, openFiles};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(123);
  }
  std::vector<char*> argv{const_cast<char*>(QuordexPath.c_str())};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(QuordexPath.c_str(), argv.data());
  _exit(122);
}

int WaitFor(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::set<std::string> Entries(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.insert(entry.path().filename());
  return names;
}

class Leftovers : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string examples = SourceDirectory + "/examples/spanish/";
    directory.Write("spanish.ctl", ReadFile(examples + "spanish.ctl"));
    directory.Write("spanish.seq", ReadFile(examples + "spanish.seq"));
    directory.Write("in.txt", Records(60000, 7));  // four passes
    ASSERT_EQ(mkdir((directory / "tmp").c_str(), 0700), 0);
    ProcessResult reference = RunQuordexIn(directory, {"spanish.ctl", "in.txt", "tmp", "reference.out"});
    ASSERT_EQ(0, reference.exitCode) << reference.standardError;
    ASSERT_NE(std::string::npos, reference.standardError.find("Beginning pass 4 ..."));
    expected = ReadFile(directory / "reference.out");
    std::filesystem::remove(directory / "reference.out");
  }

  const std::set<std::string> inputs{"spanish.ctl", "spanish.seq", "in.txt", "tmp"};
  ScratchDirectory directory;
  std::string expected;
};

std::string WithPid(std::string name, pid_t pid) {
  for (size_t at = name.find("%p"); at != std::string::npos; at = name.find("%p")) {
    name.replace(at, 2, std::to_string(pid));
  }
  return name;
}

// The output under every name the run makes for itself, in the temporary directory and
// beside the output: the output is there at the end, and nothing else of the run.
TEST_F(Leftovers, AnOutputNamedLikeTheRunsOwnFilesIsKept) {
  const std::vector<std::string> names = {
      ".QDXRUN.%p.0", "QDXSPILL.1", "QDXMERGE.1", "QDXLOCK", ".QDXOUT.%p.0", ".QDXOUT.%p.1",
  };
  for (const std::string& place : {std::string("tmp/"), std::string()}) {
    for (const std::string& name : names) {
      SCOPED_TRACE(place + name);
      pid_t child = StartQuordex(directory.Path(), {"spanish.ctl", "in.txt", "tmp", place + name}, "err.txt");
      const std::string output = WithPid(name, child);
      ASSERT_EQ(0, WaitFor(child)) << ReadFile(directory / "err.txt");
      std::filesystem::remove(directory / "err.txt");
      EXPECT_EQ(expected, ReadFile(directory / (place + output)));
      std::set<std::string> wanted = inputs, wantedInTemporary;
      (place.empty() ? wanted : wantedInTemporary).insert(output);
      EXPECT_EQ(Entries(directory.Path()), wanted);
      EXPECT_EQ(Entries(directory / "tmp"), wantedInTemporary);
      std::filesystem::remove(directory / (place + output));
    }
  }
}

// Eight runs at once on one temporary directory, each of several passes: all succeed
// with the right output, and nothing is left.
TEST_F(Leftovers, EightRunsShareOneTemporaryDirectory) {
  std::vector<pid_t> children;
  for (int k = 0; k < 8; ++k) {
    children.push_back(StartQuordex(directory.Path(),
                                    {"spanish.ctl", "in.txt", "tmp", "out" + std::to_string(k) + ".txt"},
                                    "err" + std::to_string(k) + ".txt", k % 2 == 0 ? "1" : "4"));
  }
  std::set<std::string> wanted = inputs;
  for (int k = 0; k < 8; ++k) {
    const std::string name = std::to_string(k) + ".txt";
    EXPECT_EQ(0, WaitFor(children[k])) << ReadFile(directory / ("err" + name));
    EXPECT_EQ(expected, ReadFile(directory / ("out" + name))) << k;
    wanted.insert("out" + name);
    wanted.insert("err" + name);
  }
  EXPECT_EQ(Entries(directory.Path()), wanted);
  EXPECT_EQ(Entries(directory / "tmp"), std::set<std::string>{});
}

// Waits until `done` holds, for at most ten seconds.
template <typename Done>
bool Await(Done done) {
  for (int i = 0; i < 10000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool HoldsRunFile(const std::string& temporary) {
  for (const auto& entry : std::filesystem::directory_iterator(temporary)) {
    if (std::filesystem::exists(entry.path() / "QDXSPILL.1")) return true;
  }
  return false;
}

// A run killed (SIGKILL, as the OOM killer does) in its passes, or in its merge (blocked
// writing to a FIFO nobody reads): its private directory and its unfinished output stay
// behind, and the next run on the same directories removes them, and nothing else.
TEST_F(Leftovers, WhatAKilledRunLeftIsRemovedByTheNextRun) {
  directory.Write("big.txt", Records(1500000, 11));
  ASSERT_EQ(mkfifo((directory / "out.fifo").c_str(), 0600), 0);
  const std::set<std::string> users = {".QDXOUT.1.0x", ".QDXOUT.1.0", ".QDXRUN.1.01", "QDXSPILL.1"};
  for (const std::string& name : users) {
    directory.Write(name, "the user's");
    directory.Write("tmp/" + name, "the user's");
  }
  std::set<std::string> wanted = inputs;
  wanted.insert(users.begin(), users.end());
  wanted.insert({"big.txt", "out.fifo", "err.txt"});
  for (const char* phase : {"passes", "merge"}) {
    SCOPED_TRACE(phase);
    const bool passes = std::string(phase) == "passes";
    int reader = -1;
    if (!passes) reader = open((directory / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    pid_t child = StartQuordex(directory.Path(),
                               {"spanish.ctl", passes ? "big.txt" : "in.txt", "tmp", passes ? "out.txt" : "out.fifo"},
                               "err.txt");
    const std::string marker = passes ? "Beginning pass 3 ..." : "Records written into the output file";
    ASSERT_TRUE(Await([&] { return ReadFile(directory / "err.txt").find(marker) != std::string::npos; }));
    ASSERT_TRUE(Await([&] { return HoldsRunFile(directory / "tmp"); }));
    if (!passes) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pipe fills
    ASSERT_EQ(0, kill(child, SIGKILL));
    EXPECT_EQ(128 + SIGKILL, WaitFor(child));
    if (reader >= 0) close(reader);
    const std::string run = ".QDXRUN." + std::to_string(child) + ".0";
    EXPECT_TRUE(std::filesystem::exists(directory / ("tmp/" + run + "/QDXSPILL.1")));
    if (passes) {
      EXPECT_TRUE(std::filesystem::exists(directory / (".QDXOUT." + std::to_string(child) + ".0")));
    }

    ProcessResult next = RunQuordexIn(directory, {"spanish.ctl", "in.txt", "tmp", "next.txt"});
    ASSERT_EQ(0, next.exitCode) << next.standardError;
    EXPECT_EQ(expected, ReadFile(directory / "next.txt"));
    std::filesystem::remove(directory / "next.txt");
    EXPECT_EQ(Entries(directory.Path()), wanted);
    std::set<std::string> wantedInTemporary(users.begin(), users.end());
    EXPECT_EQ(Entries(directory / "tmp"), wantedInTemporary);
    for (const std::string& name : users) {
      EXPECT_EQ("the user's", ReadFile(directory / name));
      EXPECT_EQ("the user's", ReadFile(directory / ("tmp/" + name)));
    }
  }
}

// Few file handles (ulimit -n 4 to 10): a clear message or success, and nothing left
// either way.
TEST_F(Leftovers, FewFileHandlesEndInAMessageOrSuccessWithNothingLeft) {
  if (SanitizedBuild) GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
  std::set<std::string> wanted = inputs;
  wanted.insert("err.txt");
  for (rlim_t handles = 4; handles <= 10; ++handles) {
    SCOPED_TRACE(handles);
    pid_t child = StartQuordex(directory.Path(), {"spanish.ctl", "in.txt", "tmp", "out.txt"}, "err.txt", "1",
                               handles);
    const int exitCode = WaitFor(child);
    const std::string console = ReadFile(directory / "err.txt");
    if (exitCode == 0) {
      EXPECT_EQ(expected, ReadFile(directory / "out.txt"));
      std::filesystem::remove(directory / "out.txt");
    } else {
      EXPECT_EQ(1, exitCode) << console;
      EXPECT_TRUE(console.ends_with("Too many files open simultaneously!  Change CONFIG.SYS to specify FILES=20.\n") ||
                  console.ends_with("Can't open control file spanish.ctl.\n"))
          << console;
    }
    EXPECT_EQ(Entries(directory.Path()), wanted) << console;
    EXPECT_EQ(Entries(directory / "tmp"), std::set<std::string>{}) << console;
  }
}

}  // namespace
}  // namespace qdx::test
