// The chunked writer's runs of records take the very writes that appending their pieces
// one by one makes, failures included: the shared merge relies on it to fail where a
// merge of one thread fails.
#include "sorter/chunked_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace qdx::test {
namespace {

// A file that keeps each write apart and refuses the write numbered `failing`.
class WriteLog : public File {
 public:
  explicit WriteLog(size_t failing = SIZE_MAX) : failing_(failing) {}
  ErrorCode Read(void*, size_t, size_t& moved) override { moved = 0; return 0; }
  ErrorCode ReadAt(uint64_t, void*, size_t, size_t& moved) override { moved = 0; return 0; }
  ErrorCode Write(const void* buffer, size_t count) override {
    if (writes.size() == failing_) return ENOSPC;
    writes.emplace_back(static_cast<const char*>(buffer), count);
    return 0;
  }
  ErrorCode Size(uint64_t& size) override { size = 0; return 0; }
  ErrorCode Status(FileStatus&) override { return 0; }
  ErrorCode Close() override { return 0; }
  std::vector<std::string> writes;

 private:
  size_t failing_;
};

struct Outcome {
  std::vector<std::string> writes;
  ErrorCode code = 0;
  size_t records = 0;  // placed whole before the failure
  bool operator==(const Outcome&) const = default;
};

Outcome OneByOne(const std::string& bytes, const std::vector<uint32_t>& lengths, size_t lineEnd,
                 size_t capacity, size_t failing) {
  WriteLog file(failing);
  ChunkedWriter writer(file, capacity);
  Outcome outcome;
  size_t at = 0;
  for (; outcome.records < lengths.size(); ++outcome.records) {
    const size_t text = lengths[outcome.records] - lineEnd;
    outcome.code = writer.Append(bytes.data() + at, text);
    if (outcome.code == 0 && lineEnd > 0) outcome.code = writer.Append(bytes.data() + at + text, lineEnd);
    if (outcome.code != 0) break;
    at += lengths[outcome.records];
  }
  if (outcome.code == 0) outcome.code = writer.Flush();
  outcome.writes = file.writes;
  return outcome;
}

Outcome InRuns(const std::string& bytes, const std::vector<uint32_t>& lengths, size_t lineEnd, size_t capacity,
               size_t failing, size_t split) {
  WriteLog file(failing);
  ChunkedWriter writer(file, capacity);
  Outcome outcome;
  // Two calls, as two parts of a merge make them.
  const size_t first = std::min(split, lengths.size());
  size_t firstBytes = 0;
  for (size_t i = 0; i < first; ++i) firstBytes += lengths[i];
  size_t appended = 0;
  outcome.code = writer.AppendRecords(reinterpret_cast<const uint8_t*>(bytes.data()), lengths.data(), first,
                                      lineEnd, appended);
  outcome.records = appended;
  if (outcome.code == 0) {
    outcome.code = writer.AppendRecords(reinterpret_cast<const uint8_t*>(bytes.data()) + firstBytes,
                                        lengths.data() + first, lengths.size() - first, lineEnd, appended);
    outcome.records += appended;
  }
  if (outcome.code == 0) outcome.code = writer.Flush();
  outcome.writes = file.writes;
  return outcome;
}

TEST(ChunkedWriter, RunsOfRecordsTakeTheWritesOfTheirPiecesOneByOne) {
  std::mt19937 random(181);
  for (int round = 0; round < 300; ++round) {
    const size_t lineEnd = static_cast<size_t>(round % 3);  // none (/KEYS), LF, CR LF
    const size_t capacity = 8 + random() % 64;
    std::vector<uint32_t> lengths;
    std::string bytes;
    const size_t records = random() % 40;
    for (size_t i = 0; i < records; ++i) {
      // Short records, empty ones, and some as long as the whole buffer or longer.
      size_t text = random() % 4 == 0 ? random() % (2 * capacity) : random() % 12;
      lengths.push_back(static_cast<uint32_t>(text + lineEnd));
      for (size_t k = 0; k < text + lineEnd; ++k) bytes += static_cast<char>('a' + (i + k) % 26);
    }
    const size_t failing = random() % 3 == 0 ? SIZE_MAX : random() % 8;
    const size_t split = random() % (records + 1);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(OneByOne(bytes, lengths, lineEnd, capacity, failing),
              InRuns(bytes, lengths, lineEnd, capacity, failing, split));
  }
}

}  // namespace
}  // namespace qdx::test
