#include "engine/key_field.h"

namespace qdx {

// Placeholder until key field extraction lands.
std::string_view ExtractKeyField(std::string_view record, const KeyFieldSpec&) { return record; }

KeyOutcome KeyPreparer::PrepareRecordKey(std::string_view, InternalKey& key) const {
  key.length = 0;
  return KeyOutcome::KeyEmptyDiscarded;
}

}  // namespace qdx
