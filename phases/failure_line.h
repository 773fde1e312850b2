// The console of a quiet filter run. It shows nothing: the present console's lines are
// kept, the last of them only, so that a run that fails can say why in one line
// "PROGRAM: ..." on standard error, as sort does. Verbose, a run has the present
// console itself.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/platform.h"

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

// The exit codes of the filter forms, as sort's: any failure, and a closed pipe on the
// output, which ends the run as SIGPIPE would (128 + 13).
constexpr int FailureExit = 2;
constexpr int BrokenPipeExit = 141;

// How one program's filter form says why it stopped: "PROGRAM: MESSAGE" on a line of its
// own, then "Try 'PROGRAM --help' for more information." when the command line was at
// fault, as GNU tools say it.
class FailureVoice {
 public:
  explicit FailureVoice(std::string_view program) : program_(program) {}
  void Refuse(Console& console, std::string_view message, bool pointToHelp) const;
  // Ends a run that ended with `code`: as the signal pending asked, silently for a
  // closed pipe, else with the one line the quiet console's `tail` gives (none when
  // verbose: null) and FailureExit.
  [[noreturn]] void EndFailedRun(Platform& platform, const ConsoleTail* tail, int code) const;

 private:
  std::string program_;
};

// Writes the --help or --version `text` to standard output; a failed write ends the
// program, silently as SIGPIPE would for a closed pipe, else with FailureExit.
void WriteAnswer(Platform& platform, std::string_view text);

}  // namespace qdx
