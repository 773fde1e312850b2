/*
 * Spills hand-made passes to disk as run files and reads one back, checking bytes, names,
 * permissions, console text and the outcome of failures. A test builds a bench from its keys and a
 * pass number, plants a fault or a link at the run file's name if it needs one, then calls Write.
 * The writer leaves the file's name and size in the sort state's Runs, and the reader test opens
 * the file from that record. Faults are tied to a path, so they must be planted before Write and
 * for the same pass.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "phases/pass_loop.h"
#include "tests/support/fakes.h"
#include "sorter/passes/key_sort.h"
#include "sorter/runs/run_file_reader.h"
#include "sorter/passes/pass_spill.h"
#include "tests/sorter/hand_pass.h"
#include "tests/support/files.h"

namespace qdx {
namespace {

using test::ReadFile;
using test::ScratchDirectory;

// A sorted pass held by hand, ready to be spilled into a scratch directory.
class RunFileBench {
 public:
  explicit RunFileBench(const std::vector<std::string>& keys, int16_t pass = 1)
      : hand(keys, 1000), state(hand.state) {
    state.Totals.PassNumber = pass;
    // RunFile appends the file name by plain concatenation, so the directory must end in a slash.
    settings.TempDirectory = MakeUserFileName(directory.Path() + "/tmp/");
    std::filesystem::create_directory(directory / "tmp");
  }

  int Write() {
    return fake.Run([&] { WriteRunFile(fake.Get(), settings, state); });
  }
  std::string RunFile(int pass) const {
    return settings.TempDirectory.Typed + "QDXSPILL." + std::to_string(pass);
  }

  ScratchDirectory directory;
  FakePlatform fake;
  test::HandPass hand;
  // Refers into hand, so hand must stay declared first: members are initialised in declaration
  // order.
  SortState& state;
  RunSettings settings;
};

TEST(RunFile, HoldsTheEntriesInArrayOrderAndIsNamedByPass) {
  RunFileBench bench({"B", "", std::string(255, 'x')}, 10);
  std::swap(bench.state.KeyArray[0], bench.state.KeyArray[1]);  // as sorted: "", "B", ...
  ASSERT_EQ(0, bench.Write()) << bench.fake.ConsoleText();

  // An entry is a four-byte little-endian location, a length byte and the key. The swap put the
  // empty key first, with location 1000 (E8 03) and length 0. Explicit lengths keep the embedded
  // NULs, and the split before B stops the hex escape from taking B as a digit.
  std::string expected = std::string("\xE8\x03\0\0\0", 5) + std::string("\0\0\0\0\x01" "B", 6) +
                         std::string("\xD0\x07\0\0\xFF", 5) + std::string(255, 'x');
  EXPECT_EQ(expected, ReadFile(bench.RunFile(10)));
  // A pass is recorded at index pass - 1, so writing pass 10 alone still leaves ten elements.
  ASSERT_EQ(10u, bench.state.Runs.size());
  EXPECT_EQ(5 + 6 + 260, bench.state.Runs[9].RunFileSize);
  EXPECT_EQ(bench.settings.TempDirectory.Shown + "QDXSPILL.10",
            bench.state.Runs[9].RunFileName.Shown);
  EXPECT_EQ("Record 3\n", bench.fake.ConsoleText());
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::status(bench.RunFile(10)).permissions());
}

TEST(RunFile, CreateFailuresNameTheirClass) {
  struct Case {
    int error;
    std::string secondLine;  // empty: none
  };
  for (const Case& c : std::vector<Case>{{EMFILE, "files"}, {EACCES, ""}}) {
    RunFileBench bench({"a"});
    bench.fake.fileSystem.FailCreate(bench.RunFile(1), c.error);
    EXPECT_EQ(1, bench.Write());
    std::string expected = "I/O error " + std::to_string(c.error) + " opening the temporary file.\n";
    if (c.secondLine == "files") {
      expected += "Too many files open simultaneously!  Change CONFIG.SYS to specify FILES=20.\n";
    }
    EXPECT_EQ(expected, bench.fake.ConsoleText());
  }
}

TEST(RunFile, RemovedDirectoryIsReportedWithTheFullShownName) {
  RunFileBench bench({"a"});
  std::filesystem::remove(bench.directory / "tmp");
  EXPECT_EQ(1, bench.Write());
  EXPECT_EQ("I/O error " + std::to_string(ENOENT) + " opening the temporary file.\n"
            "The file name " + bench.settings.TempDirectory.Shown + "QDXSPILL.1 is invalid.\n",
            bench.fake.ConsoleText());
}

TEST(RunFile, FullDiskEndsTheProgressLineAndLeavesThePartialFile) {
  RunFileBench bench(std::vector<std::string>(100, "key"));
  bench.fake.fileSystem.DiskFullAfter(bench.RunFile(1), 50);
  EXPECT_EQ(1, bench.Write());
  // Entries of 8 bytes: six fit in the 50 bytes, the seventh was being written.
  EXPECT_EQ("Record 7\nThe disk for temporary files is full.\n", bench.fake.ConsoleText());
  // Six entries take 48 bytes; the last two are the start of the seventh's location.
  EXPECT_EQ(50u, ReadFile(bench.RunFile(1)).size());
}

// Whatever stands at a run file's name is replaced, never written through: a symbolic
// link and a hard link to another file both leave that file as it was.
TEST(RunFile, LinksAtTheNameAreReplacedNotFollowed) {
  for (bool hard : {false, true}) {
    RunFileBench bench({"a", "b"});
    std::string victim = bench.directory.Write("victim.txt", "keep me");
    if (hard) {
      std::filesystem::create_hard_link(victim, bench.RunFile(1));
    } else {
      std::filesystem::create_symlink(victim, bench.RunFile(1));
    }
    ASSERT_EQ(0, bench.Write()) << bench.fake.ConsoleText();
    EXPECT_EQ("keep me", ReadFile(victim)) << (hard ? "hard link" : "symbolic link");
    EXPECT_FALSE(std::filesystem::is_symlink(bench.RunFile(1)));
    // Two entries of 6 bytes make 12, while the victim's text has 7, so old contents still
    // standing at the name would show here.
    EXPECT_EQ(static_cast<size_t>(bench.state.Runs[0].RunFileSize), ReadFile(bench.RunFile(1)).size());
  }
}

TEST(RunFile, CloseFailureNamesThePass) {
  RunFileBench bench({"a"}, 3);
  bench.fake.fileSystem.FailClose(bench.RunFile(3), EIO);
  EXPECT_EQ(1, bench.Write());
  EXPECT_EQ("Record 1\nI/O error " + std::to_string(EIO) +
                " closing the temporary file for pass 3.\n",
            bench.fake.ConsoleText());
}

TEST(RunFile, ReaderReturnsEntriesWithinTheRecordedSizeAndRefusesAShortFile) {
  std::vector<std::string> keys;
  // Key lengths run from 0 to 255 and start over, so the shortest and longest entries, 5 and 260
  // bytes, both occur.
  for (int i = 0; i < 2000; ++i) keys.push_back(std::string(i % 256, static_cast<char>(i)));
  RunFileBench bench(keys);
  ASSERT_EQ(0, bench.Write());
  RunFileInfo run = bench.state.Runs[0];

  RunFileReader reader(run);
  ASSERT_EQ(0, reader.Open(bench.fake.fileSystem));
  const uint8_t* entry = nullptr;
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_FALSE(reader.Next(entry).Failed());
    ASSERT_NE(nullptr, entry);
    KeyEntry decoded;
    ASSERT_TRUE(DecodeKeyEntry(entry, LargestEntrySize, decoded));
    ASSERT_EQ(static_cast<int32_t>(i) * 1000, decoded.Location);
    ASSERT_EQ(keys[i], decoded.Key);
  }
  // The end of a run is a null entry without a fault.
  EXPECT_FALSE(reader.Next(entry).Failed());
  EXPECT_EQ(nullptr, entry);

  // A file cut short anywhere, also inside an entry, is refused, never read past, and
  // reported as the system's own read-beyond-end error, not as an errno.
  for (int64_t cut : {int64_t{1}, int64_t{3}, run.RunFileSize / 2}) {
    // Each cut is taken from the recorded 260008 bytes, so the cuts do not add up. The last key
    // has 1999 % 256 = 207 characters, so cuts of 1 and 3 fall inside it.
    std::filesystem::resize_file(bench.RunFile(1), static_cast<uintmax_t>(run.RunFileSize - cut));
    RunFileReader shortReader(run);
    ASSERT_EQ(0, shortReader.Open(bench.fake.fileSystem));
    RunFileFault fault;
    while (!fault.Failed()) {
      fault = shortReader.Next(entry);
      if (!fault.Failed()) {
        // The loop ends only on a fault, so a reader that took the cut for a normal end could keep
        // it running without this check.
        ASSERT_NE(nullptr, entry) << "the run ended early without an error";
      }
    }
    EXPECT_TRUE(fault.ShortFile);
    EXPECT_EQ(0, fault.SystemError);
  }
}

}  // namespace
}  // namespace qdx
