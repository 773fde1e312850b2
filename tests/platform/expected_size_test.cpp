// A file told how much is to be written to it: whatever the hint, the file's size as the
// programs see it while writing, and as it is left once closed, is what was written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/posix_platform.h"
#include "tests/support/files.h"

namespace qdx {
namespace {

TEST(ExpectedSize, TheFileHoldsWhatWasWrittenWhateverWasExpected) {
  struct Case {
    uint64_t expected;
    size_t written;
  };
  const Case cases[] = {{0, 5000}, {5000, 5000}, {100000, 5000}, {1000, 5000}, {100000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.expected) + " expected, " + std::to_string(c.written) + " written");
    test::ScratchDirectory dir;
    PosixFileSystem fileSystem;
    std::unique_ptr<File> file;
    ASSERT_EQ(fileSystem.Create(dir / "out.txt", CreateMode::Replace, file), 0);
    file->Expect(c.expected);
    const std::string bytes(c.written, 'x');
    for (size_t at = 0; at < bytes.size(); at += 1000) ASSERT_EQ(file->Write(bytes.data() + at, 1000), 0);
    uint64_t size = 1;
    ASSERT_EQ(file->Size(size), 0);
    EXPECT_EQ(size, c.written);
    FileStatus status;
    ASSERT_EQ(file->Status(status), 0);
    EXPECT_EQ(status.Size, c.written);
    ASSERT_EQ(file->Close(), 0);
    EXPECT_EQ(test::ReadFile(dir / "out.txt"), bytes);
  }
}

}  // namespace
}  // namespace qdx
