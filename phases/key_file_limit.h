// The one limit of /KEYS output: a key file holds each record's location in four signed
// bytes, so it cannot locate a record that begins past LargestRecordLocation. Text
// output has no such limit. The sorter refuses /KEYS output of a larger input at the
// start, from the input's size, and the estimator's verdict says so.
#pragma once

#include <cstdint>

#include "engine/key_entry.h"

namespace qdx {

// True when a record of an input of `inputSize` bytes could begin past
// LargestRecordLocation: the input holds more than LargestRecordLocation + 1 bytes.
constexpr bool KeyFileCannotLocate(uint64_t inputSize) {
  return inputSize > static_cast<uint64_t>(LargestRecordLocation) + 1;
}

}  // namespace qdx
