// The messages of the SequenceErrors: the one table that every program prints from.
#include <iterator>
#include <string>

#include "phases/sequence_messages.h"
#include "platform/termination.h"

namespace qdx {

namespace {

// How a message is printed: after it the file's name, or the line number and the line;
// alone; or there is none.
enum class Form { FileName, LineNumberAndLine, Alone, None };

// For Form::FileName the message keeps its trailing space, because the name is appended to it
// directly; a message printed alone carries its own full stop.
struct SequenceErrorText {
  std::string_view Message;
  Form Shape;
};

// Indexed by the SequenceError code, 0 to 25.
constexpr SequenceErrorText SequenceErrorTexts[] = {
    {"", Form::None},
    {"Unable to open file ", Form::FileName},
    {"Error while reading from file ", Form::FileName},
    {"Error while closing file ", Form::FileName},
    {"[ after earlier unmatched [", Form::LineNumberAndLine},
    {"] without preceding [", Form::LineNumberAndLine},
    {"{ after earlier unmatched { or [", Form::LineNumberAndLine},
    {"} without preceding { or after earlier [", Form::LineNumberAndLine},
    {"Missing ] at end of file.", Form::Alone},
    {"Missing } at end of file.", Form::Alone},
    {"< without following >", Form::LineNumberAndLine},
    {"Invalid character (non-digit) between < and >", Form::LineNumberAndLine},
    {"Code specified between < and > is too large", Form::LineNumberAndLine},
    {"Duplicate sequence element", Form::LineNumberAndLine},
    {"Illegal use of <nil> between { and }", Form::LineNumberAndLine},
    {"Illegal use of <nil> between [ and ]", Form::LineNumberAndLine},
    {"<nil> without following list bracketed by [ and ]", Form::LineNumberAndLine},
    {"", Form::None},
    {"Collating sequence too large for its table", Form::LineNumberAndLine},
    {"< outside a list bracketed by { and }", Form::LineNumberAndLine},
    {"< without preceding sequence element", Form::LineNumberAndLine},
    {"Element between < and > not listed before it with a weight", Form::LineNumberAndLine},
    {"No element between < and >", Form::LineNumberAndLine},
    {"More than 8 elements between < and >", Form::LineNumberAndLine},
    {"Illegal use of [, ], {, }, < or <nil> between < and >", Form::LineNumberAndLine},
    {"Missing > at end of file.", Form::Alone},
};

// Null for a code that has no entry, so a value outside the enumeration is treated as an error
// without a message instead of reading past the table.
const SequenceErrorText* Find(SequenceError error) {
  const auto code = static_cast<int16_t>(error);
  // The negative test must come first: cast to size_t, a negative code would become a huge number.
  if (code < 0 || static_cast<size_t>(code) >= std::size(SequenceErrorTexts)) return nullptr;
  return &SequenceErrorTexts[code];
}

}  // namespace

// False both for a code outside the table and for an entry of Form::None, such as code 0. The two
// writers below call this first, which is what lets them dereference the result of Find without a
// null test of their own.
bool SequenceErrorHasMessage(SequenceError error) {
  const SequenceErrorText* text = Find(error);
  return text != nullptr && text->Shape != Form::None;
}

void WriteSequenceError(Console& console, SequenceError error, std::string_view shownName,
                        int16_t lineNumber, std::string_view lineText) {
  if (!SequenceErrorHasMessage(error)) return;
  const SequenceErrorText& text = *Find(error);
  std::string message(text.Message);
  switch (text.Shape) {
    case Form::FileName:
      // The stored space separates the two parts: "Unable to open file " with the name "a.seq"
      // gives "Unable to open file a.seq.".
      console.WriteLine(message.append(shownName) + ".");
      break;
    case Form::LineNumberAndLine:
      // The faulty line goes on a console line of its own, exactly as given; an empty one still
      // leaves a blank line there.
      console.WriteLine(message + " in line " + std::to_string(lineNumber) + ":");
      console.WriteLine(lineText);
      break;
    case Form::Alone:
      console.WriteLine(message);
      break;
    case Form::None:
      break;
  }
}

std::string SequenceErrorLine(SequenceError error, std::string_view name, int16_t lineNumber) {
  if (!SequenceErrorHasMessage(error)) return {};
  const SequenceErrorText& text = *Find(error);
  std::string message(text.Message);
  if (message.ends_with('.')) message.pop_back();
  // Drops the space that the file messages end with; the FileName case below puts one back before
  // the name.
  message.erase(message.find_last_not_of(' ') + 1);
  // Only A to Z is lowered, so messages that begin with a bracket or "<" stay as they are. Reading
  // the first character relies on every entry with a form other than None having text.
  if (message[0] >= 'A' && message[0] <= 'Z') message[0] = static_cast<char>(message[0] - 'A' + 'a');
  switch (text.Shape) {
    case Form::FileName: return message + " " + std::string(name);
    case Form::LineNumberAndLine:
      return std::string(name) + ":" + std::to_string(lineNumber) + ": " + message;
    default: return std::string(name) + ": " + message;
  }
}

void EndWithSequenceError(Console& console, SequenceError error, std::string_view shownName,
                          int16_t lineNumber, std::string_view lineText) {
  // Tested before the general path, which would end the program without a word, since
  // WriteSequenceError prints nothing for this error.
  if (error == SequenceError::HeapOverflow) {
    RuntimeError(console, RuntimeErrorNumber::HeapOverflow, "CompileSequence");
  }
  // May print nothing, but the exit code is 1 either way.
  WriteSequenceError(console, error, shownName, lineNumber, lineText);
  EndProgram(1);
}

}  // namespace qdx
