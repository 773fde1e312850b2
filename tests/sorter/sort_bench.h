// An in-process bench for the sorter's working phases: a compiled collating sequence,
// control settings, scratch input, temporary directory and output file, and a
// FakePlatform whose heap size the test chooses.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/collating_engine.h"
#include "estimator/report.h"
#include "estimator/simulation.h"
#include "phases/key_field.h"
#include "phases/pass_loop.h"
#include "tests/support/fakes.h"
#include "sorter/passes/key_sort.h"
#include "sorter/merge/merge.h"
#include "sorter/passes/pass_loading.h"
#include "tests/support/files.h"

namespace qdx::test {

// Every byte 1..255 is an element of its own with the primary weight of its code, so a
// record's InternalKey is its key field with the NUL bytes left out.
inline std::vector<std::string> IdentitySequence() {
  std::vector<std::string> lines;
  for (int code = 1; code <= 255; ++code) {
    std::string element = "<";
    element += std::to_string(code);
    element += '>';
    lines.push_back(element);
  }
  return lines;
}

class SortBench {
 public:
  explicit SortBench(size_t heapSize = HeapSize,
                     const std::vector<std::string>& sequence = IdentitySequence())
      : fake({}, heapSize) {
    std::string text;
    for (const std::string& line : sequence) text += line + "\r\n";
    std::string name = directory.Write("table.seq", text);
    int16_t lineNumber = 0;
    std::string lineText;
    EXPECT_EQ(engine.CompileSequence(name, lineNumber, lineText), SequenceError::Ok);
    control.SequenceFileName = name;
    control.KeyField.StartColumn = 1;
    control.KeyField.FieldLength = 255;
    settings.InputFileName = MakeUserFileName(directory / "input.txt");
    settings.OutputFileName = MakeUserFileName(directory / "output.txt");
    settings.TempDirectory = MakeUserFileName(directory.Path() + "/");
  }

  // Takes heap memory away so that the sorter will find exactly `keyMemory` bytes for
  // its keys, whatever the compiled sequence keeps.
  void LimitKeyMemory(size_t keyMemory) {
    size_t free = fake.heap.FreeMemory();
    ASSERT_GE(free, SorterMemoryReserve + keyMemory);
    ASSERT_NE(nullptr, fake.heap.Allocate(free - SorterMemoryReserve - keyMemory));
  }

  void SetInput(const std::string& bytes) { directory.Write("input.txt", bytes); }
  std::string InputName() const { return settings.InputFileName.Typed; }
  std::string RunFile(int pass) const { return directory / ("QDXSPILL." + std::to_string(pass)); }
  // The run file of `pass` as KeyEntries with the records' locations, whatever form the
  // passes wrote it in: a run that carries text is given without the carried parts, each
  // entry's number replaced by its record's location. A cut entry stays as it is.
  std::string RunFileEntries(int pass) const {
    const std::string bytes = ReadFile(RunFile(pass));
    if (!state.CarriesText) return bytes;
    std::string entries;
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t position = 0;
    while (position < bytes.size()) {
      const size_t left = bytes.size() - position;
      const uint8_t* entry = at + position;
      if (left < KeyEntryKeyOffset || left < EntrySize(entry) + CarriedPartHeader ||
          left < RunEntrySize(entry, true)) {
        break;
      }
      uint8_t narrow[LargestEntrySize];
      EncodeKeyEntry(narrow, static_cast<int32_t>(CarriedLocation(entry + EntrySize(entry))),
                     entry + KeyEntryKeyOffset, EntryKeyLength(entry));
      entries.append(reinterpret_cast<const char*>(narrow), EntrySize(entry));
      position += RunEntrySize(entry, true);
    }
    return entries + bytes.substr(position);
  }

  int ProcessInput() {
    return fake.Run([&] { qdx::ProcessInput(fake.Get(), settings, control, engine, state); });
  }
  // Creates the output file as the command line check leaves it, then merges.
  int Merge() {
    EXPECT_EQ(0, fake.fileSystem.Create(settings.OutputFileName.Typed, CreateMode::Replace,
                                        settings.OutputFile));
    return fake.Run([&] { qdx::MergeAndWrite(fake.Get(), settings, state); });
  }
  // Both phases with the console of the merge alone kept; returns the output file.
  std::string Sort() {
    EXPECT_EQ(0, ProcessInput()) << Console();
    fake.consoleSink.Clear();
    EXPECT_EQ(0, Merge()) << Console();
    return ReadFile(settings.OutputFileName.Typed);
  }
  const std::string& Console() const { return fake.ConsoleText(); }
  // The estimator's simulation of the same input, and its report when `report`: the
  // exit code.
  int Estimate(EstimatorStatistics& statistics, bool report = false) {
    EstimatorSettings estimator;
    estimator.InputFileName = settings.InputFileName;
    return fake.Run([&] {
      RunPassSimulation(fake.Get(), estimator, control, engine, statistics);
      if (report) WriteEstimateReport(fake.Get(), estimator, statistics);
    });
  }

  // The records that a correct sort keeps, in order: by their InternalKey as the engine
  // builds it, equal keys in input order. Records are the input's lines as read.
  std::vector<std::string> ExpectedOrder(const std::vector<std::string>& records,
                                         size_t limit = SIZE_MAX) {
    KeyPreparer preparer(fake.console, control, engine);
    std::vector<std::pair<std::string, std::string>> kept;  // key, record
    InternalKey key;
    for (size_t i = 0; i < records.size() && i < limit; ++i) {
      std::string_view read = std::string_view(records[i]).substr(0, 255);
      if (preparer.PrepareRecordKey(read, key) == KeyOutcome::KeyEmptyDiscarded) continue;
      kept.emplace_back(std::string(key.View()), records[i]);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
      return std::lexicographical_compare(
          a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
          [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    std::vector<std::string> order;
    for (auto& [k, record] : kept) order.push_back(record);
    return order;
  }

  FakePlatform fake;
  ScratchDirectory directory;
  CollatingEngine engine{fake.Get()};
  ControlSettings control;
  RunSettings settings;
  SortState state;
};

}  // namespace qdx::test
