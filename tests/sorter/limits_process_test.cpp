// quordex as a process under a limit of the system: the same end with any number of
// threads, and nothing left behind however it ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/build_kind.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace qdx::test {
namespace {


// Seeded words of 20 to 40 letters: with the key of all 40 columns, enough records for
// four passes, each written to a run file, and a shared merge.
std::string ManyPassInput(size_t records) {
  std::mt19937 random(18);
  std::string text;
  for (size_t i = 0; i < records; ++i) {
    const size_t length = 20 + random() % 21;
    for (size_t k = 0; k < length; ++k) text += static_cast<char>('a' + random() % 26);
    text += "\r\n";
  }
  return text;
}

std::string Sequence() {
  std::string text;
  for (char c = 'a'; c <= 'z'; ++c) text += std::string(1, c) + "\r\n";
  return text;
}

// The entries of `path` but those named in `except`.
std::vector<std::string> Left(const std::string& path, const std::vector<std::string>& except) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    if (std::find(except.begin(), except.end(), name) == except.end()) names.push_back(name);
  }
  return names;
}

// Under a limit on the address space the run ends alike with 1, 2 and 8 threads: a
// thread that cannot get its memory is not started, and the memory the threads would
// have taken beyond one thread's is only ever taken where it can be done without.
TEST(LimitsProcess, AnAddressSpaceLimitEndsAlikeWithAnyThreadCount) {
  if (SanitizedBuild) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
  ScratchDirectory directory;
  directory.Write("words.seq", Sequence());
  directory.Write("words.ctl", "S words.seq\r\nK 1 40\r\n");
  const std::string input = ManyPassInput(60000);
  directory.Write("input.txt", input);
  std::filesystem::create_directory(directory / "tmp");
  const std::vector<std::string> ours = {"words.seq", "words.ctl", "input.txt", "tmp", "out.txt"};
  std::map<int, int> ends;  // exit codes met, over all limits
  std::vector<uint64_t> limits;
  for (uint64_t kib = 20000; kib <= 200000; kib += 10000) limits.push_back(kib);
  limits.insert(limits.end(), {300000, 600000, 900000});
  for (uint64_t kib : limits) {
    std::vector<int> exits;
    for (const char* threads : {"1", "2", "8"}) {
      ::setenv("QUORDEX_THREADS", threads, 1);
      std::filesystem::remove(directory / "out.txt");
      ProcessResult result = RunProcess(QuordexPath, {"words.ctl", "input.txt", "tmp", "out.txt"}, "",
                                        directory.Path(), kib * 1024);
      SCOPED_TRACE(std::to_string(kib) + " KiB, " + threads + " threads");
      exits.push_back(result.exitCode);
      ++ends[result.exitCode];
      EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 203) << result.standardError;
      EXPECT_EQ(std::string::npos, result.standardError.find("terminate")) << result.standardError;
      if (result.exitCode == 0) {
        EXPECT_EQ(input.size(), ReadFile(directory / "out.txt").size());
      } else {
        EXPECT_NE(std::string::npos, result.standardError.find("\nRuntime error 203 at "))
            << result.standardError;
      }
      EXPECT_EQ(std::vector<std::string>{}, Left(directory.Path(), ours));
      EXPECT_EQ(std::vector<std::string>{}, Left(directory / "tmp", {}));
      // Whatever was left is cleared, so that each run is judged on its own.
      for (const std::string& name : Left(directory.Path(), ours)) std::filesystem::remove_all(directory / name);
      for (const std::string& name : Left(directory / "tmp", {})) std::filesystem::remove_all(directory / "tmp/" + name);
    }
    EXPECT_EQ(exits[0], exits[1]) << kib << " KiB: 1 and 2 threads";
    EXPECT_EQ(exits[0], exits[2]) << kib << " KiB: 1 and 8 threads";
  }
  ::unsetenv("QUORDEX_THREADS");
  EXPECT_GT(ends[0], 0) << "the table reaches limits under which the sort succeeds";
}

// A limit on processes (ulimit -u, a container's pids cap) leaves no thread to start: the
// run sorts on its own thread, as with QUORDEX_THREADS=1, and leaves nothing behind. Root
// escapes the limit, so the run is an ordinary user's.
TEST(LimitsProcess, AProcessLimitSortsOnTheOneThread) {
  if (SanitizedBuild) GTEST_SKIP() << "a sanitizer's runtime starts a thread of its own at the end";
  if (::geteuid() != 0 || !std::filesystem::exists("/bin/su") || !std::filesystem::exists("/bin/bash")) {
    GTEST_SKIP() << "needs root to run the sort as the user nobody";
  }
  ScratchDirectory directory;
  const std::string examples = SourceDirectory + "/examples/spanish/";
  for (const char* name : {"spanish.ctl", "spanish.seq", "input.txt"}) {
    directory.Write(name, ReadFile(examples + name));
  }
  std::filesystem::create_directory(directory / "tmp");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.Path())) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
  }
  std::filesystem::permissions(directory.Path(), std::filesystem::perms::all);
  // A copy of the program where the user may run it, whatever the build tree allows.
  ScratchDirectory bin;
  const std::string program = bin / "quordex";
  std::filesystem::copy_file(QuordexPath, program);
  std::filesystem::permissions(program, std::filesystem::perms::all);
  std::filesystem::permissions(bin.Path(), std::filesystem::perms::all);
  const std::string asNobody = "ulimit -u 1 && cd '" + directory.Path() + "' && ";
  ProcessResult probe = RunProcess("/bin/su", {"-s", "/bin/bash", "nobody", "-c", asNobody + "test -x '" + program + "'"});
  if (probe.exitCode != 0) GTEST_SKIP() << "the user nobody cannot run the program here: " << probe.standardError;
  ProcessResult result = RunProcess(
      "/bin/su", {"-s", "/bin/bash", "nobody", "-c",
                  asNobody + "QUORDEX_THREADS=8 exec '" + program + "' spanish.ctl input.txt tmp out.txt"});
  EXPECT_EQ(0, result.exitCode) << result.standardError;
  EXPECT_EQ(std::string::npos, result.standardError.find("terminate")) << result.standardError;
  EXPECT_EQ(ReadFile(examples + "expected.txt"), ReadFile(directory / "out.txt"));
  EXPECT_EQ(std::vector<std::string>{}, Left(directory.Path(), {"spanish.ctl", "spanish.seq", "input.txt", "tmp", "out.txt"}));
  EXPECT_EQ(std::vector<std::string>{}, Left(directory / "tmp", {}));
}

}  // namespace
}  // namespace qdx::test
