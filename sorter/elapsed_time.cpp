/*
 * Turns clock times into seconds of the day and writes the difference of two as one console line,
 * leaving out leading units that are zero.
 */
#include "sorter/elapsed_time.h"

namespace qdx {

namespace {

void WritePiece(Console& console, uint16_t value, std::string_view unit) {
  console.Write(" ");
  console.WriteNumber(value);
  console.Write(unit);
}

}  // namespace

int32_t SecondsSinceMidnight(const DateTime& time) {
  return static_cast<int32_t>(time.Hour) * 3600 + static_cast<int32_t>(time.Minute) * 60 +
         static_cast<int32_t>(time.Second);
}

void ReportElapsedTime(Console& console, int32_t start, int32_t end) {
  int32_t elapsed = end - start;
  // Past midnight: 86390 to 5 gives -86385, which becomes 15.
  if (elapsed < 0) elapsed += SecondsPerDay;
  // 3725 gives 1 hour, leaving 125: 2 minutes and 5 seconds.
  const uint16_t hours = static_cast<uint16_t>(elapsed / 3600);
  elapsed -= hours * 3600;
  const uint16_t minutes = static_cast<uint16_t>(elapsed / 60);
  const uint16_t seconds = static_cast<uint16_t>(elapsed - minutes * 60);

  console.EndLine();
  console.Write("Time:");
  // Minutes are shown whenever hours are, even as 0, so that the pieces never jump.
  if (hours > 0) WritePiece(console, hours, " hr");
  if (hours > 0 || minutes > 0) WritePiece(console, minutes, " min");
  // Written even at 0, so a run under a second shows " 0 sec".
  WritePiece(console, seconds, " sec");
  console.EndLine();
}

}  // namespace qdx
