// The free space of a "drive" is that of the file system that holds the file, also when
// the name is a link to a file on another file system.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

#include "platform/posix_platform.h"
#include "tests/support/files.h"

namespace qdx {
namespace {

int64_t Available(const std::string& path) {
  struct statvfs info;
  if (statvfs(path.c_str(), &info) != 0) return -2;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

TEST(FreeSpace, IsMeasuredWhereALinkedFileLies) {
  const std::string shm = "/dev/shm";
  struct statvfs here, there;
  test::ScratchDirectory dir;
  if (statvfs(shm.c_str(), &there) != 0 || statvfs(dir.Path().c_str(), &here) != 0 ||
      here.f_fsid == there.f_fsid) {
    GTEST_SKIP() << "no second file system to link to";
  }
  std::string target = shm + "/qdx-free-space-" + std::to_string(getpid());
  {
    FILE* file = fopen(target.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
  }
  std::filesystem::create_symlink(target, dir / "out.txt");
  PosixFileSystem fileSystem;
  int64_t measured = fileSystem.FreeSpace(dir / "out.txt");
  std::filesystem::remove(target);
  // tmpfs space moves little between the two readings; the other file system is far off.
  EXPECT_NEAR(static_cast<double>(measured), static_cast<double>(Available(shm)), 1 << 20);
  // A name that does not exist yet is measured by its directory.
  EXPECT_NEAR(static_cast<double>(fileSystem.FreeSpace(dir / "missing.txt")),
              static_cast<double>(Available(dir.Path())), 64 << 20);
}

}  // namespace
}  // namespace qdx
