#include "platform/error_text.h"

#include <string.h>

namespace qdx {

std::string ErrorText(ErrorCode code) {
  // The GNU strerror_r returns the text, which may or may not be in `buffer`.
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  if (text == nullptr || *text == '\0') return "error " + std::to_string(code);
  return text;
}

}  // namespace qdx
