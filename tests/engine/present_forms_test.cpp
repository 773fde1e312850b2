// Sequences as the examples stood before the third level and expansions, with the
// internal forms and keys that the engine of that time gave them: a table that uses
// neither must still be saved byte for byte as then and give the same keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/compiler_fixture.h"

namespace qdx::test {
namespace {

const std::filesystem::path Folder = std::filesystem::path(QDX_SOURCE_DIR) / "tests/engine/present_forms";

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    if (entry.path().extension() == ".seq") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The lines of a words file without their line ends, empty lines left out.
std::vector<std::string> Words(const std::string& bytes) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) words.push_back(line);
    start = end + 1;
  }
  return words;
}

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string Keys(const CollatingEngine& engine, const std::vector<std::string>& words) {
  std::string keys;
  for (const std::string& word : words) {
    InternalKey key;
    const KeyBuildResult result = engine.BuildInternalKey(word, key);
    keys += std::to_string(static_cast<int>(result)) + " " + Hex(key.View()) + "\n";
  }
  return keys;
}

// An internal form with its source name blanked: the field holds the name the
// specification was compiled under, which is where this checkout lies.
std::string WithoutSourceName(std::string form) {
  constexpr size_t SourceNameAt = 12;
  if (form.size() >= SourceNameAt + SourceNameSize) form.replace(SourceNameAt, SourceNameSize, SourceNameSize, ' ');
  return form;
}

TEST(PresentForms, EverySequenceIsSavedAndKeyedAsBefore) {
  const std::vector<std::string> names = Names();
  ASSERT_GE(names.size(), 20u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    CompilerFixture t;
    ASSERT_TRUE(t.CompileFile((Folder / (name + ".seq")).string())) << t.lineNumber;
    const std::string saved = t.directory.Path() + "/saved.qdx";
    ASSERT_EQ(t.engine.SaveInternalForm(saved), InternalFormSaveError::Ok);
    const std::string keys = Keys(t.engine, Words(ReadFile((Folder / (name + ".words")).string())));
    EXPECT_TRUE(WithoutSourceName(ReadFile(saved)) == WithoutSourceName(ReadFile((Folder / (name + ".qdx")).string())));
    EXPECT_EQ(keys, ReadFile((Folder / (name + ".keys")).string()));
  }
}

}  // namespace
}  // namespace qdx::test
