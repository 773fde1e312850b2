#include "engine/collating_engine.h"

namespace qdx {

// Placeholder until the compiler lands.
bool CollatingEngine::CompileSequence(const std::string&, int16_t& error, int16_t&, std::string&) {
  error = SequenceCannotOpen;
  return false;
}

std::string_view SequenceErrorMessage(int16_t) { return {}; }
SequenceMessageForm SequenceErrorForm(int16_t) { return SequenceMessageForm::None; }

}  // namespace qdx
