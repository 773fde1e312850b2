// The sorter's closing "Time:" line.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace qdx {

constexpr int32_t SecondsPerDay = 86400;

// hour × 3600 + minute × 60 + second of `time`; hundredths are ignored.
int32_t SecondsSinceMidnight(const DateTime& time);

// Writes a blank line and then "Time:" with the hours, minutes and seconds from `start`
// to `end` (readings of SecondsSinceMidnight). Only the time of day is known, so an end
// before the start is taken as the next day, and a run of a day or more is shown modulo
// 24 hours.
void ReportElapsedTime(Console& console, int32_t start, int32_t end);

}  // namespace qdx
