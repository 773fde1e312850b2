// The progress line of a quiet filter run on a terminal: one line on standard error,
// rewritten in place with the records read, the passes, the share of the input done and
// the time since the run began, and erased before anything else is shown there, so that
// the terminal keeps only what the run writes for the user. A run that ends within a
// second shows none.
//
// It learns what it shows from the present console's own lines, which pass through it
// on their way to the run's console tail: "Beginning pass N ...", the "Record " counter
// that follows it (the records read so far), and "Records written into the output
// file: " (the merge). The console it serves counts as a terminal, so that its counters
// are rewritten in place here, one write for many records; the line itself is redrawn
// at most a few times a second, and the clock is read once a write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qdx {

class ProgressLine : public TextSink {
 public:
  // The line first appears this long after the run began, and is redrawn at most this
  // often, in hundredths of a second.
  static constexpr int32_t FirstShown = 100;
  static constexpr int32_t Redrawn = 25;

  // Shows the line on `terminal`, beside its text (Console::WriteAside); passes every
  // byte written here on to `tail` (a ConsoleTail). The run began at clock.Now().
  ProgressLine(Console& terminal, Clock& clock, TextSink& tail);
  ~ProgressLine() override { Erase(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  int Write(std::string_view bytes) override;
  bool IsTerminal() const override { return true; }

  // The input's size in bytes and the bytes of a record on average, from a sample of
  // it; the share of the input read is estimated from them. Nothing is estimated while
  // either is 0.
  void SetInput(uint64_t bytes, double bytesPerRecord);
  // The output may reach the terminal (standard output that is no regular file): the
  // line is erased for good as the merge begins to write, before the first record.
  void EndBeforeWriting() { endBeforeWriting_ = true; }
  // Removes the line from the terminal, if shown, and shows it no more: before any
  // other line on standard error, and at the end of the run.
  void Erase();

  // The line as it is drawn, without the rewrite around it; for tests.
  std::string Text(int32_t elapsed) const;

 private:
  void LineEnded(std::string_view line);
  // The counters of a line, open or ended.
  void ReadCounters(std::string_view line);
  void MaybeRedraw();

  Console& terminal_;
  Clock& clock_;
  TextSink& tail_;
  int32_t start_;  // hundredths of a second since midnight
  int32_t drawnAt_ = -1;
  bool shown_ = false;
  bool ended_ = false;
  std::string line_;  // the console's open line, as a terminal shows it
  bool readCounter_ = false;  // the open "Record " counter counts records read
  bool writing_ = false;
  bool endBeforeWriting_ = false;
  int64_t recordsRead_ = 0;
  int64_t recordsWritten_ = 0;
  int64_t passes_ = 0;
  uint64_t inputBytes_ = 0;
  double bytesPerRecord_ = 0;
};

// The average bytes of a record among the whole lines of `sample` (the input's first
// bytes), their line ends included; 0 when it holds no line end.
double BytesPerRecord(std::string_view sample);

}  // namespace qdx
