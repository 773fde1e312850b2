// Compiling specification texts in-process, and reading back the lists a table holds.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/collating_engine.h"
#include "engine/sequence_compiler.h"
#include "tests/support/fakes.h"
#include "tests/support/files.h"
#include "tests/support/result_codes.h"

namespace qdx::test {

// Bytes as two-digit hexadecimal numbers separated by blanks: "03 01 02".
inline std::string Hex(std::string_view bytes) {
  std::string text;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += digits;
  }
  return text;
}

// One SequenceElement as its list holds it.
struct ListedElement {
  std::string text;
  uint16_t primary;
  uint16_t secondary;
  bool operator==(const ListedElement&) const = default;
};

// Every list of a mode 3 table, the list of code 0 first, each element in list order.
inline std::vector<ListedElement> ListElements(const CollatingEngine& engine) {
  std::vector<ListedElement> elements;
  const uint8_t* block = engine.NodeBlock();
  if (block == nullptr) return elements;
  for (size_t c = 0; c < 256; ++c) {
    const uint8_t* link = block + LinkSize * c;
    while (!IsNoneLink(link)) {
      const uint8_t* node = block + StoredLinkOffset(link);
      elements.push_back({std::string(reinterpret_cast<const char*>(node + ElementTextAt),
                                      node[ElementLengthAt]),
                          DecodeFixed16BE(node + ElementPrimaryAt),
                          DecodeFixed16BE(node + ElementSecondaryAt)});
      link = node + ElementNextAt;
    }
  }
  return elements;
}

// A fake platform, a scratch directory and an engine; Compile writes a specification
// file and compiles it.
struct CompilerFixture {
  explicit CompilerFixture(size_t heapSize = HeapSize) : fake({}, heapSize), engine(fake.Get()) {}

  std::string SpecificationFile(const std::string& bytes, const std::string& name = "spec.txt") {
    return directory.Write(name, bytes);
  }
  bool Compile(const std::string& bytes) { return CompileFile(SpecificationFile(bytes)); }
  bool CompileFile(const std::string& fileName) {
    error = engine.CompileSequence(fileName, lineNumber, lineText);
    return error == SequenceError::Ok;
  }

  ScratchDirectory directory;
  FakePlatform fake;
  CollatingEngine engine;
  SequenceError error = SequenceError::Ok;
  int16_t lineNumber = -1;
  std::string lineText = "(unset)";
};

// The NodeBlock's bytes, NodeBlockLength of them.
inline std::string NodeBlockBytes(const CollatingEngine& engine) {
  if (engine.NodeBlock() == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(engine.NodeBlock()),
                     engine.Table().NodeBlockLength);
}

}  // namespace qdx::test
