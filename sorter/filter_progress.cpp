/*
 * Watches console text on its way to another sink and draws a one-line progress display from the
 * counters it finds there. Each write goes to the tail first, then is cut at newlines; ended
 * lines, and the one still open, are matched against fixed labels to update the pass and record
 * counts. A redraw follows if enough time has passed. The label matching depends on line order,
 * since a pass heading decides how the counter after it is understood. Once the display has ended,
 * counting goes on but nothing more is drawn.
 */
#include "sorter/filter_progress.h"

#include <algorithm>
#include <charconv>

#include "sorter/filter_console.h"

namespace qdx {

namespace {

constexpr int32_t HundredthsPerDay = 24 * 60 * 60 * 100;
constexpr std::string_view PassLabel = "Beginning pass ";
constexpr std::string_view RecordLabel = "Record ";
constexpr std::string_view TotalLabel = "Total number of records: ";
constexpr std::string_view WrittenLabel = "Records written into the output file: ";
// Rewrites the terminal's line from its start, and what the last drawing left past the
// new one is erased.
constexpr std::string_view LineStart = "\r";
constexpr std::string_view ToLineEnd = "\x1b[K";

int32_t HundredthsSinceMidnight(const DateTime& time) {
  return ((time.Hour * 60 + time.Minute) * 60 + time.Second) * 100 + time.Hundredths;
}

// The number after `label` at the start of `line`; nothing when there is none.
bool ReadCount(std::string_view line, std::string_view label, int64_t& count) {
  // `count` changes only on success. Text after the digits is ignored, so "Beginning pass 2 ..."
  // gives 2, but a space before them fails the match.
  if (!line.starts_with(label)) return false;
  line.remove_prefix(label.size());
  int64_t value = 0;
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc() || end == line.data()) return false;
  count = value;
  return true;
}

// "0:07", "12:34", "1:02:03".
std::string ElapsedText(int32_t hundredths) {
  const int32_t seconds = hundredths / 100;
  const int32_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  std::string text;
  if (hours > 0) text = std::to_string(hours) + (minutes < 10 ? ":0" : ":");
  text += std::to_string(minutes) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
  return text;
}

}  // namespace

ProgressLine::ProgressLine(Console& terminal, Clock& clock, TextSink& tail)
    : terminal_(terminal), clock_(clock), tail_(tail), start_(HundredthsSinceMidnight(clock.Now())) {}

int ProgressLine::Write(std::string_view bytes) {
  const int code = tail_.Write(bytes);
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    AppendAsShown(line_, bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    LineEnded(line_);
    line_.clear();
    bytes.remove_prefix(end + 1);
  }
  // A counter rewritten in place has no newline yet, so the open line is read on every write too.
  ReadCounters(line_);
  MaybeRedraw();
  return code;
}

void ProgressLine::SetInput(uint64_t bytes, double bytesPerRecord) {
  inputBytes_ = bytes;
  bytesPerRecord_ = bytesPerRecord;
}

void ProgressLine::Erase() {
  if (shown_) (void)terminal_.WriteAside(std::string(LineStart) + std::string(ToLineEnd));
  shown_ = false;
  // Set even when nothing was drawn, so that a later write cannot bring the line back.
  ended_ = true;
}

// The pass's "Record " counter, the line after its "Beginning pass", counts the records
// read so far in every pass; the spill's counter after it counts a pass's records only.
void ProgressLine::LineEnded(std::string_view line) {
  int64_t count = 0;
  if (ReadCount(line, PassLabel, count)) {
    passes_ = std::max(passes_, count);
    readCounter_ = true;
    return;
  }
  ReadCounters(line);
  if (ReadCount(line, TotalLabel, count)) recordsRead_ = count;
  // Cleared only after the counters are read, so the ended line's last value still counts. A blank
  // line leaves the flag set for the counter to come.
  if (!line.empty()) readCounter_ = false;
}

void ProgressLine::ReadCounters(std::string_view line) {
  int64_t count = 0;
  if (readCounter_ && ReadCount(line, RecordLabel, count)) recordsRead_ = std::max(recordsRead_, count);
  if (line.starts_with(WrittenLabel)) {
    if (endBeforeWriting_) Erase();
    writing_ = true;
    if (ReadCount(line, WrittenLabel, count)) recordsWritten_ = count;
  }
}

void ProgressLine::MaybeRedraw() {
  if (ended_) return;
  int32_t elapsed = HundredthsSinceMidnight(clock_.Now()) - start_;
  // Started at 8639900 and now at 100, the difference is -8639800, which becomes 200, or two
  // seconds.
  if (elapsed < 0) elapsed += HundredthsPerDay;  // past midnight
  // The first drawing waits only for FirstShown; the gap since `drawnAt_` matters once a line is
  // up.
  if (elapsed < FirstShown || (shown_ && elapsed - drawnAt_ < Redrawn)) return;
  const std::string text = std::string(LineStart) + Text(elapsed) + std::string(ToLineEnd);
  if (terminal_.WriteAside(text) != 0) {
    // The terminal refused it: the run goes on without the line.
    ended_ = true;
    return;
  }
  shown_ = true;
  drawnAt_ = elapsed;
}

std::string ProgressLine::Text(int32_t elapsed) const {
  std::string text = "quordex: ";
  const std::string records = std::to_string(recordsRead_) + " records";
  if (writing_) {
    text += "writing, " + std::to_string(recordsWritten_) + " of " + records;
    if (passes_ > 0) text += ", " + std::to_string(passes_) + (passes_ == 1 ? " pass" : " passes");
    if (recordsRead_ > 0) {
      // 50 written of 200 read gives 25%; the check above keeps the division from a zero count.
      text += ", " + std::to_string(std::min<int64_t>(100, recordsWritten_ * 100 / recordsRead_)) + "%";
    }
  } else {
    text += "reading, " + records;
    if (passes_ > 0) text += ", pass " + std::to_string(passes_);
    if (inputBytes_ > 0 && bytesPerRecord_ > 0) {
      // An estimate: the whole input is not read before the run's last pass.
      const double share = static_cast<double>(recordsRead_) * bytesPerRecord_ * 100 / static_cast<double>(inputBytes_);
      // 1000 records of 80 bytes in an input of 160000 give 50%. The cap at 99 keeps an estimate
      // from claiming the end.
      text += ", about " + std::to_string(std::min<int64_t>(99, static_cast<int64_t>(share))) + "% of the input";
    }
  }
  return text + ", " + ElapsedText(elapsed);
}

double BytesPerRecord(std::string_view sample) {
  char lineEnd = '\n';
  size_t last = sample.rfind(lineEnd);
  if (last == std::string_view::npos) {
    lineEnd = '\r';
    last = sample.rfind(lineEnd);
  }
  if (last == std::string_view::npos) return 0;
  // The cut-off record after the last line end is left out of both numbers: "ab\ncde\nf" gives 7
  // bytes over 2 lines, 3.5. At least one line end was found, so `lines` is not 0.
  const auto lines = std::count(sample.begin(), sample.begin() + static_cast<ptrdiff_t>(last) + 1, lineEnd);
  return static_cast<double>(last + 1) / static_cast<double>(lines);
}

}  // namespace qdx
