// The console: line-oriented text on standard error, and the progress counters that
// are rewritten in place on a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qdx {

// Where text goes: standard error, standard output, or a string in a test.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Writes all bytes; returns 0 or the system's error number.
  virtual int Write(std::string_view bytes) = 0;
  virtual bool IsTerminal() const { return false; }
};

// Console text. Bytes are written as given. A failing write ends the program with the
// system's error number as its exit code: there is nowhere left to report it.
//
// Progress counters: after writing a label, StartCounter() remembers the place; each
// SetCounter() shows the number there. On a terminal the number is rewritten in place
// (throttled; the last value is always shown before the line ends). Elsewhere only the
// last value, if one was set, is written when the line ends, so a log reads
// "Record 16383".
class Console {
 public:
  explicit Console(TextSink& sink);

  void Write(std::string_view text);
  void WriteNumber(int64_t value);
  void EndLine();
  void WriteLine(std::string_view text) {
    Write(text);
    EndLine();
  }
  // Clears the screen when the console is a terminal; otherwise writes nothing.
  void ClearScreen();

  void StartCounter();
  void SetCounter(int64_t value);
  // The same as SetCounter(from + 1), SetCounter(from + 2), ..., SetCounter(to), for a
  // count that went up by more than one at once: a terminal shows the numbers a counter
  // set one by one shows. Nothing when `to` is not above `from`.
  void SetCounterSteps(int64_t from, int64_t to);
  // Counting starts again from nothing at the same place: a number shown there is
  // cleared from a terminal, and off one the line ends as if none had been set.
  void RestartCounter();

  // Console text as a value, for work done away from the one thread that writes the
  // console: a console that records into `sink` what this one would show from its
  // present place on, a terminal's rewrites included. Play(recorder, text) then shows
  // what it recorded and goes on from where the recorder left off, so the console reads
  // as if this one had written it all, whichever thread made the text.
  Console Recorder(TextSink& sink) const;
  void Play(const Console& recorder, std::string_view recorded);

  // Bytes for a terminal that stand beside the console's text, such as a status line
  // erased again before the console writes on: the console's place is left as it was.
  // The system's error number of a failed write, which ends nothing.
  int WriteAside(std::string_view bytes) { return bytes.empty() ? 0 : sink_.Write(bytes); }

  // True when nothing has been written on the current line.
  bool AtLineStart() const { return atLineStart_; }
  bool IsTerminal() const { return terminal_; }

 private:
  Console(TextSink& sink, const Console& from);
  void TakePlace(const Console& from);
  void Emit(std::string_view bytes);
  void ShowCounter();

  TextSink& sink_;
  bool terminal_;  // asked once: the counters ask for every record
  bool atLineStart_ = true;
  std::string currentLine_;  // the open line up to the counter, for in-place rewrites
  bool counterOpen_ = false;
  bool counterSet_ = false;
  int64_t counterValue_ = 0;
  int64_t shownValue_ = -1;
  uint32_t updatesSinceShown_ = 0;
};

}  // namespace qdx
