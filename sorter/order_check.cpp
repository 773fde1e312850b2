#include "sorter/order_check.h"

namespace qdx {

std::optional<Disorder> FindDisorder(Platform&, const RunSettings&, const ControlSettings&, const CollatingEngine&) {
  return std::nullopt;
}

}  // namespace qdx
