// The messages of the SequenceErrors: the one table that every program prints from.
#include <iterator>
#include <string>

#include "phases/sequence_messages.h"

namespace qdx {

namespace {

struct SequenceErrorText {
  std::string_view message;
  SequenceMessageForm form;
};

using Form = SequenceMessageForm;

// Indexed by the SequenceError code.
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
};

const SequenceErrorText* Find(int16_t error) {
  if (error < 0 || static_cast<size_t>(error) >= std::size(SequenceErrorTexts)) return nullptr;
  return &SequenceErrorTexts[error];
}

}  // namespace

std::string_view SequenceErrorMessage(int16_t error) {
  const SequenceErrorText* text = Find(error);
  return text == nullptr ? std::string_view() : text->message;
}

SequenceMessageForm SequenceErrorForm(int16_t error) {
  const SequenceErrorText* text = Find(error);
  return text == nullptr ? SequenceMessageForm::None : text->form;
}

void WriteSequenceError(Console& console, int16_t error, std::string_view shownName,
                        int16_t lineNumber, std::string_view lineText) {
  std::string message(SequenceErrorMessage(error));
  switch (SequenceErrorForm(error)) {
    case SequenceMessageForm::FileName:
      console.WriteLine(message.append(shownName) + ".");
      break;
    case SequenceMessageForm::LineNumberAndLine:
      console.WriteLine(message + " in line " + std::to_string(lineNumber) + ":");
      console.WriteLine(lineText);
      break;
    case SequenceMessageForm::Alone:
      console.WriteLine(message);
      break;
    case SequenceMessageForm::None:
      break;
  }
}

}  // namespace qdx
