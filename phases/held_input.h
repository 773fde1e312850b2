// Which inputs the sorter holds in memory for its passes and its merge: a choice that
// the estimator makes alike, since it decides what the run files hold.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace qdx {

// True when an input of `size` bytes is held under the limit `largest`: one that is
// not empty, within the limit and within the reach of the four bytes of a
// RecordLocation. Memory refused for it leaves the sorter's input not held after all.
bool HoldsInput(uint64_t size, uint64_t largest);

// The most bytes of record text that the run files of a text sort of an input of
// `size` bytes carry, under the limit `largest`: none when the input is held, else at
// most the input's own bytes (each record's line without its line end, once). The run
// files hold besides that each spilled record's KeyEntry (key length + 5) and, when
// they carry text, 12 bytes more (engine/key_entry.h): figures the passes alone know.
uint64_t CarriedTextBytesAtMost(uint64_t size, uint64_t largest);

}  // namespace qdx
