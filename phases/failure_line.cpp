/*
 * Turns the console output of a failed run into one error line and an exit code. Written bytes
 * pass through AppendAsShown into a bounded tail; EndFailedRun hands that tail to FailureLine,
 * which picks the last non-empty lines and rewords a run-time error, and Refuse prints the result
 * after the program's name. The helpers pass views into the tail's text, so it must stay unchanged
 * until the line is built.
 */
#include "phases/failure_line.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

#include "platform/termination.h"

namespace qdx {

namespace {

// The last `count` lines of `text` that hold anything, the last one last.
std::vector<std::string_view> LastLines(std::string_view text, size_t count) {
  std::vector<std::string_view> lines;
  size_t end = text.size();
  while (end > 0 && lines.size() < count) {
    // Starting at end - 1 makes a newline that closes the text give an empty piece, which is
    // skipped: "a\n\nb\n" with a count of 2 gives "a" and "b".
    size_t start = text.rfind('\n', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty()) lines.insert(lines.begin(), line);
    end = start == 0 ? 0 : start - 1;
    if (start == 0) break;
  }
  return lines;
}

// "Runtime error N at PLACE." read back, or nothing.
bool ReadRuntimeError(std::string_view line, int& number, std::string_view& place) {
  constexpr std::string_view Head = "Runtime error ";
  if (!line.starts_with(Head) || !line.ends_with('.')) return false;
  line.remove_prefix(Head.size());
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
  if (error != std::errc()) return false;
  std::string_view rest(end, static_cast<size_t>(line.data() + line.size() - end));
  if (!rest.starts_with(" at ")) return false;
  // The 5 characters left out are " at " and the final dot, both checked above, so " at X." gives
  // "X".
  place = rest.substr(4, rest.size() - 5);
  return true;
}

std::string RuntimeErrorLine(int number, std::string_view place, std::string (*errorText)(int)) {
  std::string words;
  if (number == static_cast<int>(RuntimeErrorNumber::HeapOverflow)) {
    words = "out of memory";
  } else if (number == static_cast<int>(RuntimeErrorNumber::ReadBeyondEnd)) {
    words = "a file ended before its last read";
  } else {
    words = errorText(number);
  }
  return words + " (run-time error " + std::to_string(number) + " at " + std::string(place) + ")";
}

}  // namespace

void AppendAsShown(std::string& text, std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t stop = bytes.find_first_of("\r\x1b");
    text.append(bytes.substr(0, stop));
    if (stop == std::string_view::npos) return;
    bytes.remove_prefix(stop + 1);
    // remove_prefix only moved the view, so the byte before it is still the stop character.
    if (bytes.data()[-1] == '\r') {
      const size_t lineEnd = text.rfind('\n');
      text.erase(lineEnd == std::string::npos ? 0 : lineEnd + 1);
      continue;
    }
    // A control sequence: "[", parameters and intermediates, one final byte.
    if (bytes.empty() || bytes[0] != '[') continue;
    size_t end = 1;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
    // Without a final byte, end equals the size, and removing end + 1 would overrun the view.
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
}

int ConsoleTail::Write(std::string_view bytes) {
  AppendAsShown(text_, bytes);
  // Trimming waits until 8192 bytes are passed, then leaves at most 4096, so not every write pays
  // for moving the text.
  if (text_.size() > 2 * TailBytes) {
    // Cut at a line end, so that the lines kept are whole.
    size_t cut = text_.find('\n', text_.size() - TailBytes);
    text_.erase(0, cut == std::string::npos ? text_.size() - TailBytes : cut + 1);
  }
  return 0;
}

std::string FailureLine(std::string_view tail, std::string (*errorText)(int)) {
  const std::vector<std::string_view> lines = LastLines(tail, 2);
  if (lines.empty()) return {};
  const std::string_view last = lines.back();
  int number = 0;
  std::string_view place;
  // Tested before the pairing below, so a run-time error is never joined to a preceding line that
  // ends with ":".
  if (ReadRuntimeError(last, number, place)) return RuntimeErrorLine(number, place, errorText);
  if (lines.size() == 2 && lines[0].ends_with(':')) return std::string(lines[0]) + " " + std::string(last);
  return std::string(last);
}

void FailureVoice::Refuse(Console& console, std::string_view message, bool pointToHelp) const {
  if (!console.AtLineStart()) console.EndLine();
  console.WriteLine(program_ + ": " + std::string(message));
  if (pointToHelp) console.WriteLine("Try '" + program_ + " --help' for more information.");
}

void FailureVoice::EndFailedRun(Platform& platform, const ConsoleTail* tail, int code) const {
  const int signal = platform.interrupts.Pending();
  // A code of 128 plus the pending signal, such as 130 for signal 2, goes out unchanged and
  // without a message.
  if (signal != 0 && code == 128 + signal) EndProgram(code);
  if (code == EPIPE) EndProgram(BrokenPipeExit);
  if (tail != nullptr) {
    std::string line = FailureLine(tail->Text(), ErrorText);
    if (!line.empty()) Refuse(platform.console, line, false);
  }
  EndProgram(FailureExit);
}

void WriteAnswer(Platform& platform, std::string_view text) {
  if (ErrorCode code = platform.standardOutput.Write(text); code != 0) {
    EndProgram(code == EPIPE ? BrokenPipeExit : FailureExit);
  }
}

}  // namespace qdx
