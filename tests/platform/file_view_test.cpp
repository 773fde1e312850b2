// A file seen through a view and cut short under it: the lost pages read as zeros and
// the view says so, where a plain mapping would end the process with SIGBUS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/posix_platform.h"
#include "tests/support/files.h"

namespace qdx {
namespace {

TEST(FileView, AFileCutShortUnderItReadsZerosAndSaysSo) {
  test::ScratchDirectory dir;
  const std::string text(64 * 1024, 'x');
  dir.Write("input.txt", text);
  PosixFileSystem fileSystem;
  std::unique_ptr<File> file;
  ASSERT_EQ(fileSystem.OpenRead(dir / "input.txt", file), 0);
  for (int round = 0; round < 2; ++round) {  // a view's guard is given back for the next
    SCOPED_TRACE(round);
    FileView view;
    ASSERT_EQ(file->View(text.size(), view), 0);
    ASSERT_TRUE(view.Viewing());
    EXPECT_EQ(std::string(view.Data(), view.Size()), text);
    EXPECT_FALSE(view.Cut());
    if (round == 1) break;
    ASSERT_EQ(::truncate((dir / "input.txt").c_str(), 4096), 0);
    volatile const char* data = view.Data();
    EXPECT_EQ(data[100], 'x');  // before the cut
    EXPECT_EQ(data[40000], '\0');
    EXPECT_TRUE(view.Cut());
    view.Release();
    dir.Write("input.txt", text);
  }
}

TEST(FileView, AnEmptyOrMissingRangeIsRefused) {
  test::ScratchDirectory dir;
  dir.Write("input.txt", "");
  PosixFileSystem fileSystem;
  std::unique_ptr<File> file;
  ASSERT_EQ(fileSystem.OpenRead(dir / "input.txt", file), 0);
  FileView view;
  EXPECT_NE(file->View(0, view), 0);
  EXPECT_FALSE(view.Viewing());
  EXPECT_FALSE(view.Cut());
}

}  // namespace
}  // namespace qdx
