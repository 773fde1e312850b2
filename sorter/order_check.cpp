#include "sorter/order_check.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "engine/internal_key.h"
#include "engine/key_entry.h"
#include "phases/key_field.h"
#include "sorter/run_cleanup.h"
#include "text/text_reader.h"

namespace qdx {

namespace {

constexpr std::string_view Place = "FindDisorder";

// The keys alone, as the sort orders them: unsigned bytes, a key that is a prefix of
// another first. Negative, 0 or positive.
int CompareKeys(std::string_view first, std::string_view second) {
  const size_t common = first.size() < second.size() ? first.size() : second.size();
  int order = CompareKeyBytes(reinterpret_cast<const uint8_t*>(first.data()),
                              reinterpret_cast<const uint8_t*>(second.data()), common);
  if (order != 0 || first.size() == second.size()) return order;
  return first.size() < second.size() ? -1 : 1;
}

// The reader keeps this much of each line, for the line of a disorder; the keys are
// built from the first KeyPreparer::RecordBytes() of them, as the sort builds them.
constexpr size_t KeptLineBytes = 64 * 1024;

// The whole line of `length` bytes at `start` in `file`, of which the reader kept `kept`:
// read again by position where the file allows it, else as kept.
std::string WholeLine(File& file, uint64_t start, uint64_t length, std::string_view kept) {
  if (length == kept.size()) return std::string(kept);
  std::string line(static_cast<size_t>(length), '\0');
  size_t done = 0;
  while (done < line.size()) {
    size_t moved = 0;
    if (file.ReadAt(start + done, line.data() + done, line.size() - done, moved) != 0 || moved == 0) {
      return std::string(kept);
    }
    done += moved;
  }
  return line;
}

}  // namespace

// The records are read one at a time as the line-by-line passes read them, each keyed
// by the same preparer, and only the previous kept record's key is held. A record the
// sort discards (no key, N off) is not written by it, so it is in no one's way.
std::optional<Disorder> FindDisorder(Platform& platform, const RunSettings& settings, const ControlSettings& control,
                                     const CollatingEngine& engine) {
  Console& console = platform.console;
  std::unique_ptr<File> file;
  if (platform.fileSystem.OpenRead(settings.InputFileName.Typed, file) != 0) {
    console.WriteLine("Unable to open file " + settings.InputFileName.Shown + ".");
    EndProgram(1);
  }
  KeyPreparer preparer(console, control, engine);
  const size_t recordBytes = preparer.RecordBytes();
  TextReader input(*file, std::max(recordBytes, KeptLineBytes));
  const int direction = settings.Reverse ? -1 : 1;
  // A key that equals the previous one is out of place only where the sort would leave
  // it out.
  const int smallestInOrder = settings.Unique ? 1 : 0;
  InternalKey key;
  std::string previous;
  bool anyKept = false;
  std::string_view line;
  uint64_t lineNumber = 0;
  while (!input.AtEnd()) {
    StopIfInterrupted(platform);
    ErrorCode code = input.ReadLine(line);
    if (code != 0) RuntimeError(console, code, Place);
    ++lineNumber;
    if (preparer.PrepareRecordKey(line.substr(0, recordBytes), key) == KeyOutcome::KeyEmptyDiscarded) continue;
    const std::string_view current = key.View();
    if (anyKept && direction * CompareKeys(current, previous) < smallestInOrder) {
      Disorder disorder;
      disorder.LineNumber = lineNumber;
      disorder.Line = WholeLine(*file, input.LineStart(), input.LineLength(), line);
      return disorder;
    }
    previous.assign(current);
    anyKept = true;
  }
  if (input.Error() != 0) RuntimeError(console, input.Error(), Place);
  return std::nullopt;
}

}  // namespace qdx
