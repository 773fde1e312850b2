// A whole sort in-process, broken at one step: the input changed under it, a second run
// on its temporary directory, a signal in each phase, an output that cannot be written
// or put in place. Whatever happens, an existing output comes out as it was and nothing
// the run made is left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sorter/merge/merge_input.h"
#include "sorter/quordex.h"
#include "tests/support/fakes.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/sorter/sort_bench.h"

namespace qdx::test {
namespace {

// Names in falling order, so that the sort has work to do; with a small heap they take
// several passes.
std::vector<std::string> FallingNames(int count) {
  std::vector<std::string> names;
  for (int i = count; i > 0; --i) names.push_back("name" + std::to_string(100000 + i) + std::string(40, 'x'));
  return names;
}

// Run file `pass` of the first run of this process on tmp/, in its private directory.
std::string RunFile(int pass) {
  return "tmp/.QDXRUN." + std::to_string(getpid()) + ".0/QDXSPILL." + std::to_string(pass);
}

class SafeSort : public ::testing::Test {
 protected:
  static constexpr size_t SmallHeap = 160 * 1024;

  void SetUp() override {
    const std::string examples = SourceDirectory + "/examples/spanish/";
    directory.Write("spanish.ctl", ReadFile(examples + "spanish.ctl"));
    directory.Write("spanish.seq", ReadFile(examples + "spanish.seq"));
    directory.Write("in.txt", DosText(FallingNames(3000)));
    directory.Write("out.txt", "old contents");
    ASSERT_EQ(mkdir((directory / "tmp").c_str(), 0700), 0);
    std::filesystem::current_path(directory.Path());
  }

  // Runs quordex in-process on the scratch files with the overwrite question answered.
  int Sort(FakePlatform& fake, const std::string& output = "out.txt") {
    fake.keyboard.TypeKeys("y");
    fake.platform.arguments = {"spanish.ctl", "in.txt", "tmp", output};
    return fake.Run([&] { RunQuordex(fake.Get()); });
  }

  std::set<std::string> Entries(const std::string& path) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // The run failed cleanly: the old output as it was, nothing new of any name.
  void ExpectNothingLeft() {
    EXPECT_EQ(ReadFile("out.txt"), "old contents");
    EXPECT_EQ(Entries(directory.Path()),
              (std::set<std::string>{"in.txt", "out.txt", "spanish.ctl", "spanish.seq", "tmp"}));
    EXPECT_EQ(Entries(directory / "tmp"), std::set<std::string>{});
  }
  // The output of a sort in one pass, the order every run must give.
  std::string OnePassOutput() {
    FakePlatform fake;
    EXPECT_EQ(0, Sort(fake, "reference.txt")) << fake.ConsoleText();
    std::string text = ReadFile("reference.txt");
    std::filesystem::remove("reference.txt");
    return text;
  }
  std::string LastLine(const FakePlatform& fake) const {
    std::string text = fake.ConsoleText();
    if (!text.empty()) text.pop_back();
    return text.substr(text.find_last_of('\n') + 1);
  }

  ScratchDirectory directory;
  std::filesystem::path start = std::filesystem::current_path();
  void TearDown() override { std::filesystem::current_path(start); }
};

TEST_F(SafeSort, ASortThatSucceedsReplacesTheOutputAndLeavesNothingElse) {
  const std::string expected = OnePassOutput();
  ASSERT_EQ(expected.size(), ReadFile("in.txt").size());
  FakePlatform fake({}, SmallHeap);
  ASSERT_EQ(0, Sort(fake)) << fake.ConsoleText();
  EXPECT_NE(fake.ConsoleText().find("Beginning pass 3"), std::string::npos) << "several passes";
  EXPECT_TRUE(ReadFile("out.txt") == expected);
  EXPECT_TRUE(fake.interrupts.Watched());
  EXPECT_EQ(Entries(directory / "tmp"), std::set<std::string>{});
}

// The passes and the merge read one open file: a new file put at the input's name is
// not read, and a file changed in place is told, not sorted into a wrong output.
TEST_F(SafeSort, TheInputChangedBetweenOrDuringThePhases) {
  struct Case {
    std::string name;
    std::string writtenFile;  // the change comes at the first write of this file
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"emptied during the passes", RunFile(1), [] { std::filesystem::resize_file("in.txt", 0); }},
      {"shrunk during the merge", "out.txt", [] { std::filesystem::resize_file("in.txt", 100); }},
      {"written to during the merge", "out.txt",
       [] { std::filesystem::resize_file("in.txt", std::filesystem::file_size("in.txt") + 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    directory.Write("in.txt", DosText(FallingNames(3000)));
    FakePlatform fake({}, SmallHeap);
    fake.fileSystem.AtWrite(c.writtenFile, 0, c.change);
    EXPECT_EQ(1, Sort(fake));
    EXPECT_EQ(LastLine(fake), "The input file in.txt changed during the sort.");
    ExpectNothingLeft();
  }
}

// A new file put at the input's name is not read: the passes go on through the open
// file. The old file, its name taken, has a new status-change time, which is all the
// merge can tell a rewrite by, so the run ends as for one.
TEST_F(SafeSort, AnInputReplacedByNameIsNotReadAndIsTold) {
  FakePlatform fake({}, SmallHeap);
  bool replaced = false;
  fake.fileSystem.AtWrite(RunFile(1), 0, [&] {
    replaced = true;
    directory.Write("other.txt", DosText({"zz", "aa"}));
    std::filesystem::rename("other.txt", "in.txt");
  });
  EXPECT_EQ(1, Sort(fake));
  EXPECT_TRUE(replaced);
  EXPECT_NE(fake.ConsoleText().find("Beginning pass 3"), std::string::npos) << "the old file's passes";
  EXPECT_EQ(LastLine(fake), "The input file in.txt changed during the sort.");
  ExpectNothingLeft();
}

TEST(InputImage, AFileFoundShorterThanItsStatusSaidIsNotHeld) {
  ScratchDirectory directory;
  std::string name = directory.Write("in.txt", "abc\r\ndef\r\n");
  PosixFileSystem fileSystem;
  std::unique_ptr<File> file;
  ASSERT_EQ(0, fileSystem.OpenRead(name, file));
  FakeThreadStarter starter;
  TaskPool pool(starter, [] { return 1u; });
  InputImage image;
  ASSERT_TRUE(image.Load(pool, *file, 10));
  EXPECT_EQ(image.Text(), "abc\r\ndef\r\n");
  std::filesystem::resize_file(name, 4);
  EXPECT_FALSE(image.Load(pool, *file, 10));
  EXPECT_FALSE(image.Loaded());
}

// Another run's private directory in the temporary directory: held, it is left alone
// and the sort goes on beside it; given up without being removed, as by a run that was
// killed, the next run removes it with its run files, and nothing else.
TEST_F(SafeSort, ARunsPrivateDirectoryIsLeftWhileHeldAndRemovedOnceAbandoned) {
  PosixFileSystem other;
  std::string otherName;
  std::unique_ptr<RunDirectory> held;
  ASSERT_EQ(0, other.MakeRunDirectory("tmp/", {}, otherName, held));
  directory.Write("tmp/" + otherName + "/QDXSPILL.1", "run file");
  directory.Write("tmp/" + otherName + "/QDXMERGE.2", "run file");
  directory.Write("tmp/.QDXRUN.1.x", "a file of the user's");
  FakePlatform fake({}, SmallHeap);
  EXPECT_EQ(0, Sort(fake)) << fake.ConsoleText();
  EXPECT_EQ(Entries(directory / "tmp"), (std::set<std::string>{otherName, ".QDXRUN.1.x"}));
  EXPECT_EQ(Entries(directory / ("tmp/" + otherName)), (std::set<std::string>{"QDXMERGE.2", "QDXSPILL.1"}));
  held.reset();
  FakePlatform again({}, SmallHeap);
  EXPECT_EQ(0, Sort(again)) << again.ConsoleText();
  EXPECT_EQ(Entries(directory / "tmp"), std::set<std::string>{".QDXRUN.1.x"});
}

// A failure once the new output is in place (removing a run file, the private
// directory): a warning, exit code 0, the new output kept, and nothing left once the
// run has ended.
TEST_F(SafeSort, AFailureAfterTheOutputIsPlacedIsAWarning) {
  const std::string expected = OnePassOutput();
  struct Case {
    std::string name;
    std::function<void(FakePlatform&)> arm;
    ErrorCode error;
  };
  const std::vector<Case> cases = {
      {"removing a run file", [](FakePlatform& f) { f.fileSystem.FailDelete(RunFile(2), EACCES); }, EACCES},
      {"removing the private directory", [](FakePlatform& f) { f.fileSystem.FailRunDirectoryRemoval(EBUSY); },
       EBUSY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    directory.Write("out.txt", "old contents");
    FakePlatform fake({}, SmallHeap);
    c.arm(fake);
    EXPECT_EQ(0, Sort(fake)) << fake.ConsoleText();
    const std::string console = fake.ConsoleText();
    EXPECT_NE(std::string::npos,
              console.find("Records written into the output file: 3000\nWarning: I/O error " +
                           std::to_string(c.error) +
                           " cleaning up after the sort; the output file is complete.\n\nTime: "))
        << console;
    EXPECT_EQ(ReadFile("out.txt"), expected);
    EXPECT_EQ(Entries(directory / "tmp"), std::set<std::string>{});
  }
}

// Between the passes and the merge: an input emptied or written to is told, a run file
// put at its name by someone else (of the same size, say another run's) is not merged.
TEST(SafeMerge, ChangesBetweenThePhasesAreTold) {
  struct Case {
    std::string name;
    std::function<void(SortBench&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"input emptied", [](SortBench& b) { std::filesystem::resize_file(b.InputName(), 0); },
       ""},
      {"run file replaced",
       [](SortBench& b) {
         std::string spill = ReadFile(b.RunFile(1));
         std::filesystem::remove(b.RunFile(1));
         std::ofstream(b.RunFile(1), std::ios::binary) << spill;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SortBench bench(SorterMemoryReserve + 600);
    bench.SetInput(DosText(FallingNames(9)));
    ASSERT_EQ(0, bench.ProcessInput()) << bench.Console();
    ASSERT_GT(bench.state.RunCount(), 0);
    c.change(bench);
    bench.fake.consoleSink.Clear();
    EXPECT_EQ(1, bench.Merge());
    const std::string expected = c.name == "input emptied"
        ? "The input file " + bench.settings.InputFileName.Shown + " changed during the sort.\n"
        : "The temporary file " + bench.settings.TempDirectory.Shown +
              "QDXSPILL.1 was replaced by another program.\n";
    EXPECT_EQ(bench.Console().substr(bench.Console().find_last_of('\n', bench.Console().size() - 2) + 1),
              expected);
    EXPECT_EQ(ReadFile(bench.settings.OutputFileName.Typed), "");
  }
}

// The merge tells such a rewrite on both roads: input held in memory (where the records
// could still be copied, but the file is no longer what was sorted) and read by position.
TEST(SafeMerge, AnInputRewrittenWithItsSizeAndModificationTimeRestoredIsTold) {
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "read by position");
    SortBench bench(SorterMemoryReserve + 600);
    bench.SetInput(DosText(FallingNames(9)));
    if (!held) bench.settings.LargestHeldInput = 0;
    ASSERT_EQ(0, bench.ProcessInput()) << bench.Console();
    ASSERT_EQ(bench.state.Image.Loaded(), held);
    ASSERT_TRUE(RewriteKeepingSizeAndModificationTime(bench.InputName()));
    bench.fake.consoleSink.Clear();
    EXPECT_EQ(1, bench.Merge());
    const std::string& console = bench.Console();
    EXPECT_EQ(console.substr(console.find_last_of('\n', console.size() - 2) + 1),
              "The input file " + bench.settings.InputFileName.Shown + " changed during the sort.\n");
    EXPECT_EQ(ReadFile(bench.settings.OutputFileName.Typed), "");
  }
}

// A signal at a prompt, in the passes, while a run file is written, and in the merge:
// one line, exit code 128 + the signal, nothing left behind.
TEST_F(SafeSort, ASignalInEachPhaseEndsTheRunCleanly) {
  struct Case {
    std::string name;
    int signal;
    std::function<void(FakePlatform&)> arm;
  };
  const std::vector<Case> cases = {
      {"the overwrite question", SIGINT,
       [](FakePlatform& f) { f.keyboard.AtNextRead([&f] { f.interrupts.Raise(SIGINT); }); }},
      {"the passes", SIGTERM,
       [](FakePlatform& f) { f.fileSystem.AtRead("in.txt", 0, [&f] { f.interrupts.Raise(SIGTERM); }); }},
      {"a run file", SIGHUP,
       [](FakePlatform& f) {
         f.fileSystem.AtWrite(RunFile(2), 0, [&f] { f.interrupts.Raise(SIGHUP); });
       }},
      {"the merge", SIGTERM,
       [](FakePlatform& f) { f.fileSystem.AtWrite("out.txt", 0, [&f] { f.interrupts.Raise(SIGTERM); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake({}, SmallHeap);
    c.arm(fake);
    EXPECT_EQ(128 + c.signal, Sort(fake));
    EXPECT_EQ(LastLine(fake), "The sort was interrupted.");
    ExpectNothingLeft();
  }
}

// A full disk, another write error, a failing close or rename in the merge: the
// run-time error report, and the existing output exactly as it was.
TEST_F(SafeSort, AnOutputThatCannotBeCompletedLeavesTheOldOne) {
  struct Case {
    std::string name;
    int error;
    std::function<void(FaultyFileSystem&)> fault;
  };
  const std::vector<Case> cases = {
      {"disk full", ENOSPC, [](FaultyFileSystem& f) { f.DiskFullAfter("out.txt", 1000); }},
      {"write error", EIO, [](FaultyFileSystem& f) { f.FailWriteAfter("out.txt", 0, EIO); }},
      {"close fails", EIO, [](FaultyFileSystem& f) { f.FailClose("out.txt", EIO); }},
      {"rename fails", EXDEV, [](FaultyFileSystem& f) { f.FailRename(EXDEV); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake({}, SmallHeap);
    c.fault(fake.fileSystem);
    EXPECT_EQ(c.error, Sort(fake));
    EXPECT_EQ(LastLine(fake), "Runtime error " + std::to_string(c.error) + " at MergeAndWrite.");
    ExpectNothingLeft();
  }
}

// The free-space refusal removes the file this run made, never the name it was given.
TEST_F(SafeSort, TheFreeSpaceRefusalRemovesOnlyTheRunsOwnFile) {
  FakePlatform fake({}, SmallHeap);
  fake.fileSystem.SetFreeSpace(10);
  EXPECT_EQ(1, Sort(fake));
  EXPECT_EQ(LastLine(fake), "There isn't enough space on drive /: to hold the output file.");
  ExpectNothingLeft();
}

// The output replaces the file that a symbolic link reaches, and keeps its permissions.
TEST_F(SafeSort, ALinkAsOutputReplacesItsTarget) {
  ASSERT_EQ(chmod("out.txt", 0640), 0);
  std::filesystem::create_symlink("out.txt", "link.txt");
  FakePlatform fake({}, SmallHeap);
  ASSERT_EQ(0, Sort(fake, "link.txt")) << fake.ConsoleText();
  EXPECT_TRUE(std::filesystem::is_symlink("link.txt"));
  EXPECT_EQ(ReadFile("out.txt").size(), ReadFile("in.txt").size());
  struct stat info;
  ASSERT_EQ(stat("out.txt", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace qdx::test
