/*
 * Checks how errors in a collating sequence reach the user, first as printed text and then as the
 * end of a program. Both tests walk a table of expected results and compare the whole console
 * text, so a stray or missing line feed fails too. The first writes to a console over a string
 * sink; the second runs the ending call inside a fake platform, which hands back the exit code.
 */
#include "phases/sequence_messages.h"

#include <gtest/gtest.h>

#include "tests/support/fakes.h"
#include "tests/support/result_codes.h"

namespace qdx {
namespace {

// Every error as the programs print it for the file NAME, failing in line 3, "[ c".
TEST(WriteSequenceError, PrintsEachErrorInItsForm) {
  using E = SequenceError;
  const std::string inLine3 = " in line 3:\n[ c\n";
  const std::vector<std::pair<SequenceError, std::string>> cases = {
      {E::Ok, ""},
      {E::CannotOpen, "Unable to open file NAME.\n"},
      {E::ReadFailed, "Error while reading from file NAME.\n"},
      {E::CloseFailed, "Error while closing file NAME.\n"},
      {E::BracketAfterBracket, "[ after earlier unmatched [" + inLine3},
      {E::CloseBracketAlone, "] without preceding [" + inLine3},
      {E::BraceAfterOpenList, "{ after earlier unmatched { or [" + inLine3},
      {E::CloseBraceAlone, "} without preceding { or after earlier [" + inLine3},
      {E::MissingBracket, "Missing ] at end of file.\n"},
      {E::MissingBrace, "Missing } at end of file.\n"},
      {E::CodeNotClosed, "< without following >" + inLine3},
      {E::CodeNonDigit, "Invalid character (non-digit) between < and >" + inLine3},
      {E::CodeTooLarge, "Code specified between < and > is too large" + inLine3},
      {E::DuplicateElement, "Duplicate sequence element" + inLine3},
      {E::NilInBraces, "Illegal use of <nil> between { and }" + inLine3},
      {E::NilInBrackets, "Illegal use of <nil> between [ and ]" + inLine3},
      {E::NilWithoutList, "<nil> without following list bracketed by [ and ]" + inLine3},
      {E::AlreadyLoaded, ""},
      {E::TooLarge, "Collating sequence too large for its table" + inLine3},
      {E::HeapOverflow, ""},  // the callers report it as a run-time error
      {E::ExpansionOutsideBraces, "< outside a list bracketed by { and }" + inLine3},
      {E::ExpansionWithoutElement, "< without preceding sequence element" + inLine3},
      {E::ExpansionUnknownElement, "Element between < and > not listed before it with a weight" + inLine3},
      {E::ExpansionEmpty, "No element between < and >" + inLine3},
      {E::ExpansionTooLong, "More than 8 elements between < and >" + inLine3},
      {E::ListInExpansion, "Illegal use of [, ], {, }, < or <nil> between < and >" + inLine3},
      {E::MissingAngle, "Missing > at end of file.\n"},
      {static_cast<SequenceError>(26), ""},
      {static_cast<SequenceError>(-1), ""},
  };
  for (const auto& [error, printed] : cases) {
    StringSink sink;
    Console console(sink);
    WriteSequenceError(console, error, "NAME", 3, "[ c");
    EXPECT_EQ(sink.Text(), printed) << error;
    // An empty table text sets two expectations: nothing is printed, and SequenceErrorHasMessage
    // answers false.
    EXPECT_EQ(SequenceErrorHasMessage(error), !printed.empty()) << error;
  }
}

TEST(EndWithSequenceError, AnExhaustedHeapIsARuntimeError) {
  // HeapOverflow, silent in the table above, exits with 203 and its own line; AlreadyLoaded prints
  // nothing yet still exits with 1.
  const std::vector<std::tuple<SequenceError, int, std::string>> cases = {
      {SequenceError::HeapOverflow, 203, "Runtime error 203 at CompileSequence.\n"},
      {SequenceError::MissingBrace, 1, "Missing } at end of file.\n"},
      {SequenceError::AlreadyLoaded, 1, ""},
  };
  for (const auto& [error, exitCode, printed] : cases) {
    FakePlatform fake;
    // Lambdas could not capture structured bindings before C++20, so this one captures a plain
    // copy.
    const SequenceError code = error;
    EXPECT_EQ(fake.Run([&] { EndWithSequenceError(fake.console, code, "NAME", 0, ""); }), exitCode)
        << error;
    EXPECT_EQ(fake.ConsoleText(), printed) << error;
  }
}

}  // namespace
}  // namespace qdx
