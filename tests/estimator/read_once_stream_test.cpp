// The stream read once under a text reader: what it reads ahead is given again in
// order, whatever pieces the stream comes in.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "estimator/read_once_stream.h"
#include "text/text_reader.h"

namespace qdx::test {
namespace {

// A pipe that gives at most `piece` bytes a read, every other read cut by a signal.
class PiecemealStream : public File {
 public:
  PiecemealStream(std::string bytes, size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  ErrorCode Read(void* buffer, size_t count, size_t& moved) override {
    moved = 0;
    if ((cut_ = !cut_)) return EINTR;
    moved = std::min({count, piece_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, moved);
    at_ += moved;
    return 0;
  }
  ErrorCode ReadAt(uint64_t, void*, size_t, size_t&) override { return ESPIPE; }
  ErrorCode Write(const void*, size_t) override { return EBADF; }
  ErrorCode Size(uint64_t&) override { return ESPIPE; }
  ErrorCode Status(FileStatus& status) override {
    status = FileStatus{};
    return 0;
  }
  ErrorCode Close() override { return 0; }

 private:
  std::string bytes_;
  size_t piece_;
  size_t at_ = 0;
  bool cut_ = false;
};

TEST(ReadOnceStream, ReaderSeesTheStreamsLinesAndEveryByteIsCounted) {
  // A first line longer than the reader's block: the reader looks ahead for its end.
  const std::string longLine(100000, 'x');
  const std::string dos = "first\r\nsecond\r\n\x1a" "after the end\r\n";
  for (const std::string& bytes : {longLine + "\r\nshort\r\n", dos, std::string("one line, no end")}) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
      ReadOnceStream stream(std::make_unique<PiecemealStream>(bytes, piece));
      TextReader fromStream(stream, 1 << 20);
      TextReader fromMemory(bytes, 1 << 20);
      EXPECT_EQ(fromStream.Rule(), fromMemory.Rule());
      while (!fromMemory.AtEnd()) {
        ASSERT_FALSE(fromStream.AtEnd()) << piece;
        std::string expected, line;
        ASSERT_EQ(fromMemory.ReadLine(expected), 0);
        ASSERT_EQ(fromStream.ReadLine(line), 0) << piece;
        EXPECT_EQ(line, expected) << piece;
        EXPECT_EQ(fromStream.LineStart(), fromMemory.LineStart()) << piece;
      }
      EXPECT_TRUE(fromStream.AtEnd());
      EXPECT_EQ(stream.ReadToEnd(), 0);
      EXPECT_EQ(stream.BytesSeen(), bytes.size()) << piece;
    }
  }
}

TEST(ReadOnceStream, NoReadBehindWhatWasGiven) {
  ReadOnceStream stream(std::make_unique<PiecemealStream>("abcdef", 2));
  char buffer[8];
  size_t moved = 0;
  ASSERT_EQ(stream.ReadAt(3, buffer, 2, moved), 0);
  EXPECT_EQ(std::string(buffer, moved), "de");
  ASSERT_EQ(stream.Read(buffer, 4, moved), 0);
  EXPECT_EQ(std::string(buffer, moved), "abcd");
  EXPECT_EQ(stream.ReadAt(1, buffer, 1, moved), ESPIPE);
  ASSERT_EQ(stream.ReadAt(10, buffer, 1, moved), 0);
  EXPECT_EQ(moved, 0u);
}

}  // namespace
}  // namespace qdx::test
