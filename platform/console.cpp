#include "platform/console.h"

#include "platform/termination.h"

namespace qdx {

namespace {

// Code page 437 box characters and their UTF-8 forms.
std::string_view BoxCharacter(unsigned char c) {
  switch (c) {
    case 0xC9: return "\u2554";
    case 0xCD: return "\u2550";
    case 0xBB: return "\u2557";
    case 0xBA: return "\u2551";
    case 0xC8: return "\u255A";
    case 0xBC: return "\u255D";
    default: return {};
  }
}

// On a terminal at most one rewrite for this many updates, besides the last value.
constexpr uint32_t CounterThrottle = 997;

}  // namespace

Console::Console(TextSink& sink) : sink_(sink), terminal_(sink.IsTerminal()) {}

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

void Console::WriteBannerLine(std::string_view cp437) {
  std::string text;
  for (char c : cp437) {
    std::string_view box = BoxCharacter(static_cast<unsigned char>(c));
    if (box.empty()) {
      text.push_back(c);
    } else {
      text.append(box);
    }
  }
  Write(text);
  EndLine();
}

void Console::WriteBanner(std::string_view title, size_t innerWidth) {
  const size_t left = (innerWidth - title.size()) / 2;
  std::string top(1, '\xC9'), middle(1, '\xBA'), bottom(1, '\xC8');
  top.append(innerWidth, '\xCD').push_back('\xBB');
  middle.append(left, ' ').append(title).append(innerWidth - left - title.size(), ' ').push_back('\xBA');
  bottom.append(innerWidth, '\xCD').push_back('\xBC');
  WriteBannerLine(top);
  WriteBannerLine(middle);
  WriteBannerLine(bottom);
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

void Console::SetCounter(int64_t value) {
  counterValue_ = value;
  counterSet_ = true;
  if (!terminal_) return;
  if (++updatesSinceShown_ < CounterThrottle) return;
  ShowCounter();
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
