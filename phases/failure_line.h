// The console of a quiet filter run. It shows nothing: the present console's lines are
// kept, the last of them only, so that a run that fails can say why in one line
// "PROGRAM: ..." on standard error, as sort does. Verbose, a run has the present
// console itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace qdx {

// Appends console `bytes` to `text` as a terminal shows them: "\r" goes back to the
// start of the open line, which the bytes after it replace (a counter rewritten in
// place leaves its last value), and control sequences ("\x1b[K") show nothing.
void AppendAsShown(std::string& text, std::string_view bytes);

// Keeps the last lines written to it, at most about TailBytes of them, as a terminal
// shows them.
class ConsoleTail : public TextSink {
 public:
  static constexpr size_t TailBytes = 4096;
  int Write(std::string_view bytes) override;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The one line (without the program's name) that tells why a run whose console ended
// with `tail` failed: its last line, after the line before it when that one ends with
// ":" and introduces it ("Invalid line:" and the line); a run-time error of the system
// as the system's words for it (`errorText`), with its number and place. Empty when the
// console said nothing.
std::string FailureLine(std::string_view tail, std::string (*errorText)(int));

}  // namespace qdx
