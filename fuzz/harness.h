// What the fuzz targets check for one input, shared with the regression test that
// replays the inputs they found: a specification text is compiled, and an internal form
// file is loaded, on a fake platform; whatever is accepted must build keys, save and
// load back unchanged, and whatever is refused must be refused with a proper code and
// leave the heap as it was. Each check returns what went wrong, or an empty string.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/collating_engine.h"
#include "phases/sequence_messages.h"
#include "tests/support/fakes.h"

namespace qdx::fuzz {

// Enough for the NodeReservation, the largest NodeBlock and the scratch of the checks.
constexpr size_t HarnessHeapSize = 256 * 1024;

// A file of this process's own in the temporary directory.
inline std::string ScratchFile(const char* role) {
  const char* directory = std::getenv("TMPDIR");
  std::string path = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  return path + "/qdx-fuzz-" + std::to_string(::getpid()) + "-" + role;
}

inline bool WriteWhole(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// Builds keys from windows of `bytes` under the engine's table, through the list walk
// and through the engine's shortcuts: both must give the same key (and the sanitizer
// watches both builders' reads and writes).
inline std::string BuildKeys(const CollatingEngine& engine, std::string_view bytes) {
  for (size_t start = 0; start < bytes.size() && start < 4096; start += 97) {
    for (size_t length : {size_t{1}, size_t{2}, size_t{17}, MaxKeyLength}) {
      const std::string_view text = bytes.substr(start, length);
      InternalKey walked, quick;
      const KeyBuildResult walkedResult = engine.BuildInternalKeyByListWalk(text, walked);
      const KeyBuildResult quickResult = engine.BuildInternalKey(text, quick);
      if (walkedResult != quickResult) return "the shortcut key result differs";
      if ((walkedResult == KeyBuildResult::Ok || walkedResult == KeyBuildResult::Truncated) &&
          walked.View() != quick.View()) {
        return "the shortcut key differs";
      }
    }
  }
  return {};
}

inline std::string_view NodeBlockOf(const CollatingEngine& engine) {
  if (engine.NodeBlock() == nullptr) return {};
  return {reinterpret_cast<const char*>(engine.NodeBlock()), engine.Table().NodeBlockLength};
}

// Saves the engine's table and loads it into a second engine: both must agree.
inline std::string CheckSavedAndLoaded(CollatingEngine& engine, std::string_view keyTexts) {
  const std::string saved = ScratchFile("saved");
  if (const InternalFormSaveError error = engine.SaveInternalForm(saved);
      error != InternalFormSaveError::Ok) {
    return "save failed with " + std::to_string(static_cast<int16_t>(error));
  }
  FakePlatform loader({}, HarnessHeapSize);
  CollatingEngine reloaded(loader.Get());
  const InternalFormLoadError error = reloaded.LoadInternalForm(saved);
  std::remove(saved.c_str());
  if (error != InternalFormLoadError::Ok) {
    return "a saved table did not load: " + std::to_string(static_cast<int16_t>(error));
  }
  uint8_t first[InternalFormHeaderSize], second[InternalFormHeaderSize];
  EncodeInternalFormHeader(engine.Table(), first);
  EncodeInternalFormHeader(reloaded.Table(), second);
  if (std::memcmp(first, second, sizeof first) != 0) return "the header changed on the way";
  if (NodeBlockOf(engine) != NodeBlockOf(reloaded)) return "the NodeBlock changed on the way";
  for (size_t start = 0; start < keyTexts.size() && start < 4096; start += 61) {
    InternalKey a, b;
    const std::string_view text = keyTexts.substr(start, MaxKeyLength);
    const KeyBuildResult resultA = engine.BuildInternalKey(text, a);
    const KeyBuildResult resultB = reloaded.BuildInternalKey(text, b);
    if (resultA != resultB) return "the key results differ";
    if ((resultA == KeyBuildResult::Ok || resultA == KeyBuildResult::Truncated) &&
        a.View() != b.View()) {
      return "the keys differ";
    }
  }
  return {};
}

inline std::string CheckSpecification(std::string_view bytes) {
  const std::string path = ScratchFile("specification");
  if (!WriteWhole(path, bytes)) return "cannot write " + path;
  FakePlatform fake({}, HarnessHeapSize);
  CollatingEngine engine(fake.Get());
  int16_t lineNumber = -1;
  std::string lineText;
  const SequenceError error = engine.CompileSequence(path, lineNumber, lineText);
  std::remove(path.c_str());
  if (error != SequenceError::Ok) {
    // Only the syntax errors (those of expansions included) and TooLarge can come from a
    // readable file and a large heap.
    const auto code = static_cast<int16_t>(error);
    if (code < static_cast<int16_t>(SequenceError::BracketAfterBracket) ||
        code > static_cast<int16_t>(SequenceError::MissingAngle) ||
        error == SequenceError::AlreadyLoaded) {
      return "unexpected SequenceError " + std::to_string(code);
    }
    if (!SequenceErrorHasMessage(error)) return "an error without a message";
    if (lineNumber < 0 || lineText.size() > 255) return "a bad line report";
    if (engine.Loaded() || fake.heap.FreeMemory() != HarnessHeapSize) return "a failure kept memory";
    return {};
  }
  const CollatingTable& table = engine.Table();
  if (table.Mode < 1 || table.Mode > 3) return "mode " + std::to_string(table.Mode);
  if ((table.Mode == 3) != (engine.NodeBlock() != nullptr)) return "a NodeBlock that fits no mode";
  if (std::string fault = BuildKeys(engine, bytes); !fault.empty()) return fault;
  return CheckSavedAndLoaded(engine, bytes);
}

inline std::string CheckInternalForm(std::string_view bytes) {
  const std::string path = ScratchFile("internal-form");
  if (!WriteWhole(path, bytes)) return "cannot write " + path;
  FakePlatform fake({}, HarnessHeapSize);
  CollatingEngine engine(fake.Get());
  const InternalFormLoadError error = engine.LoadInternalForm(path);
  std::remove(path.c_str());
  if (error != InternalFormLoadError::Ok) {
    if (error != InternalFormLoadError::ReadFailed &&
        error != InternalFormLoadError::NotInternalForm) {
      return "unexpected load error " + std::to_string(static_cast<int16_t>(error));
    }
    if (engine.Loaded() || fake.heap.FreeMemory() != HarnessHeapSize) return "a failure kept memory";
    return {};
  }
  if (std::string fault = BuildKeys(engine, bytes); !fault.empty()) return fault;
  return CheckSavedAndLoaded(engine, bytes);
}

// For the fuzz targets: a failed check ends the run, so that libFuzzer keeps the input.
inline int Expect(const char* target, const std::string& failure) {
  if (failure.empty()) return 0;
  std::fprintf(stderr, "%s: %s\n", target, failure.c_str());
  std::abort();
}

}  // namespace qdx::fuzz
