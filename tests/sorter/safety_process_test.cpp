// quordex as a process where the output is not a plain file, and interrupted at its
// prompt: exit codes, the console and the files it leaves.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "tests/sorter/front_end_support.h"

namespace qdx::test {
namespace {

class StreamOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string examples = SourceDirectory + "/examples/spanish/";
    for (const char* name : {"spanish.ctl", "spanish.seq", "input.txt", "expected.txt"}) {
      directory.Write(name, ReadFile(examples + name));
    }
    ASSERT_EQ(mkdir((directory / "tmp").c_str(), 0700), 0);
  }
  ScratchDirectory directory;
};

// A device is written as a stream: no question, no free-space check, no rename, and
// the device is still there afterwards.
TEST_F(StreamOutput, DevNullIsWrittenAndKept) {
  ProcessResult result = RunQuordexIn(directory, {"spanish.ctl", "input.txt", "tmp", "/dev/null"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardError.find("already exists"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_TRUE(std::filesystem::is_empty(directory / "tmp"));
}

TEST_F(StreamOutput, AFifoGetsTheSortedRecords) {
  ASSERT_EQ(mkfifo((directory / "out.fifo").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream fifo(directory / "out.fifo", std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(fifo), std::istreambuf_iterator<char>());
  });
  ProcessResult result = RunQuordexIn(directory, {"spanish.ctl", "input.txt", "tmp", "out.fifo"});
  reader.join();
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(received, ReadFile(directory / "expected.txt"));
  struct stat info;
  ASSERT_EQ(lstat((directory / "out.fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The input changed in place during the merge: rewritten with its size and modification
// time put back, held in memory and (with the smallest budget) read from its file; or
// cut short under the view that holds it, which the merge then copies records from past
// the new end. The merge is held at its first output by a FIFO that is not read until
// then, and its output is larger than the pipe holds, so the change comes before its
// last check. The run ends with the message of a changed input and exit code 1, never by
// a signal, and leaves no run file.
TEST_F(StreamOutput, AnInputChangedDuringTheMergeIsTold) {
  struct Case {
    const char* name;
    const char* memory;  // QUORDEX_MEMORY
    std::function<bool(const std::string&)> change;
  };
  const Case cases[] = {
      {"rewritten, held", "", RewriteKeepingSizeAndModificationTime},
      {"rewritten, read from its file", "1", RewriteKeepingSizeAndModificationTime},
      {"cut short under its view", "", [](const std::string& name) { return ::truncate(name.c_str(), 4096) == 0; }},
  };
  std::string text;
  for (int i = 400000; i > 0; --i) text += "name" + std::to_string(1000000 + i) + "\r\n";
  ASSERT_EQ(mkfifo((directory / "out.fifo").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    directory.Write("input.txt", text);
    bool changed = false;
    std::thread reader([&] {
      int fifo = ::open((directory / "out.fifo").c_str(), O_RDONLY);
      if (fifo < 0) return;
      struct pollfd waiting {fifo, POLLIN, 0};
      if (::poll(&waiting, 1, 60000) == 1) changed = c.change(directory / "input.txt");
      char buffer[65536];
      while (::read(fifo, buffer, sizeof buffer) > 0) {
      }
      ::close(fifo);
    });
    ::setenv("QUORDEX_MEMORY", c.memory, 1);
    ProcessResult result = RunQuordexIn(directory, {"spanish.ctl", "input.txt", "tmp", "out.fifo"});
    ::unsetenv("QUORDEX_MEMORY");
    reader.join();
    EXPECT_TRUE(changed);
    EXPECT_EQ(result.exitCode, 1) << result.standardError;
    EXPECT_TRUE(result.standardError.ends_with("The input file input.txt changed during the sort.\n"))
        << result.standardError;
    EXPECT_TRUE(std::filesystem::is_empty(directory / "tmp"));
  }
}

// Ctrl-C typed at the overwrite question: the terminal's signal, one line, exit code
// 128 + SIGINT, the old output as it was and nothing else left.
TEST_F(StreamOutput, AnInterruptAtThePromptEndsTheRunCleanly) {
  directory.Write("out.txt", "old contents");
  ProcessResult result = RunOnTerminal(QuordexPath, {"spanish.ctl", "input.txt", "tmp", "out.txt"},
                                       "\x03", directory.Path(), "(y/n) ");
  EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("(y/n) \r\nThe sort was interrupted.\r\n"), std::string::npos)
      << result.standardOutput;
  EXPECT_EQ(ReadFile(directory / "out.txt"), "old contents");
  EXPECT_TRUE(std::filesystem::is_empty(directory / "tmp"));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory.Path())) ++files;
  EXPECT_EQ(files, 6u);
}

}  // namespace
}  // namespace qdx::test
