// The engine's result codes as their numbers, for test messages and gtest's printing.
#pragma once

#include <cstdint>
#include <ostream>

#include "engine/collating_engine.h"

namespace qdx {

inline std::ostream& operator<<(std::ostream& out, SequenceError error) {
  return out << "SequenceError " << static_cast<int16_t>(error);
}
inline std::ostream& operator<<(std::ostream& out, InternalFormLoadError error) {
  return out << "InternalFormLoadError " << static_cast<int16_t>(error);
}
inline std::ostream& operator<<(std::ostream& out, InternalFormSaveError error) {
  return out << "InternalFormSaveError " << static_cast<int16_t>(error);
}
inline std::ostream& operator<<(std::ostream& out, KeyBuildResult result) {
  return out << "KeyBuildResult " << static_cast<int16_t>(result);
}

}  // namespace qdx
