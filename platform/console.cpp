/*
 * Passes text to a sink while remembering the open line, so that a progress number can be
 * rewritten after its label with a carriage return and an erase. All output but WriteAside goes
 * through Emit, which throws ProgramExit when a write fails. A counter's number is held back by
 * throttling, or off a terminal altogether, until EndLine writes the last value and resets the
 * line's state.
 */
#include "platform/console.h"

#include <algorithm>

#include "platform/termination.h"

namespace qdx {

namespace {

// On a terminal at most one rewrite for this many updates, besides the last value.
constexpr uint32_t CounterThrottle = 997;

}  // namespace

Console::Console(TextSink& sink) : sink_(sink), terminal_(sink.IsTerminal()) {}

// The terminal answer is copied, not asked of the new sink, so a recording holds the same escape
// sequences.
Console::Console(TextSink& sink, const Console& from) : sink_(sink), terminal_(from.terminal_) {
  TakePlace(from);
}

// The line and counter state: everything but the sink.
void Console::TakePlace(const Console& from) {
  atLineStart_ = from.atLineStart_;
  currentLine_ = from.currentLine_;
  counterOpen_ = from.counterOpen_;
  counterSet_ = from.counterSet_;
  counterValue_ = from.counterValue_;
  shownValue_ = from.shownValue_;
  updatesSinceShown_ = from.updatesSinceShown_;
}

Console Console::Recorder(TextSink& sink) const { return Console(sink, *this); }

// The recorder must have started from this console's present place, with nothing written here
// since.
void Console::Play(const Console& recorder, std::string_view recorded) {
  Emit(recorded);
  TakePlace(recorder);
}

void Console::Emit(std::string_view bytes) {
  if (bytes.empty()) return;
  int code = sink_.Write(bytes);
  if (code != 0) {
    // The console itself failed: there is nowhere to write the report.
    throw ProgramExit{code};
  }
}

void Console::Write(std::string_view text) {
  if (text.empty()) return;
  Emit(text);
  atLineStart_ = false;
  // Text after an open counter is left out, because rewrites put the number right behind the
  // label.
  if (!counterOpen_) currentLine_.append(text);
}

void Console::WriteNumber(int64_t value) { Write(std::to_string(value)); }

void Console::EndLine() {
  if (counterOpen_ && counterSet_ && shownValue_ != counterValue_) {
    if (IsTerminal()) {
      ShowCounter();
    } else {
      Emit(std::to_string(counterValue_));
    }
  }
  Emit("\n");
  atLineStart_ = true;
  currentLine_.clear();
  counterOpen_ = false;
  counterSet_ = false;
  shownValue_ = -1;
}

void Console::ClearScreen() {
  if (IsTerminal()) Emit("\x1b[H\x1b[2J");
}

void Console::StartCounter() {
  counterOpen_ = true;
  counterSet_ = false;
  shownValue_ = -1;
  updatesSinceShown_ = CounterThrottle;  // the first value is shown at once
  atLineStart_ = false;
}

void Console::RestartCounter() {
  if (terminal_ && shownValue_ != -1) Emit("\r" + currentLine_ + "\x1b[K");
  StartCounter();
}

void Console::SetCounter(int64_t value) {
  counterValue_ = value;
  counterSet_ = true;
  if (!terminal_) return;
  if (++updatesSinceShown_ < CounterThrottle) return;
  ShowCounter();
}

void Console::SetCounterSteps(int64_t from, int64_t to) {
  if (to <= from) return;
  if (!terminal_) return SetCounter(to);
  // The values that SetCounter one by one would show: every CounterThrottle-th update.
  for (int64_t value = from;;) {
    // From 0 to 1000 on a fresh counter, 1 is shown, then 998; the remaining 2 updates are only
    // counted, and EndLine shows 1000.
    const int64_t untilShown = std::max<int64_t>(1, int64_t{CounterThrottle} - updatesSinceShown_);
    if (to - value < untilShown) {
      updatesSinceShown_ += static_cast<uint32_t>(to - value);
      counterValue_ = to;
      counterSet_ = true;
      return;
    }
    value += untilShown;
    counterValue_ = value;
    counterSet_ = true;
    ShowCounter();
  }
}

void Console::ShowCounter() {
  std::string text = "\r";
  text += currentLine_;
  text += std::to_string(counterValue_);
  text += "\x1b[K";
  Emit(text);
  shownValue_ = counterValue_;
  updatesSinceShown_ = 0;
}

}  // namespace qdx
