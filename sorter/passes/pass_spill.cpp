#include "sorter/passes/pass_spill.h"

#include <string>

#include "engine/key_entry.h"
#include "sorter/run_cleanup.h"
#include "sorter/runs/run_file_messages.h"
#include "sorter/runs/run_file_names.h"
#include "sorter/runs/run_file_writer.h"

namespace qdx {

namespace {

constexpr size_t PrefetchDistance = 16;

// Called while the "Record " line is open. Entries are written in chunks, so the
// counter is set back to the entry that the failed write was placing: the first one
// that the file did not take whole (by its size now, else by what the writer knows).
[[noreturn]] void FailToWrite(Console& console, ErrorCode code, const SortState& state,
                              File& file, uint64_t written) {
  uint64_t size = 0;
  if (file.Size(size) == 0) written = size;
  uint64_t end = 0;
  size_t failed = 0;
  while (failed < state.KeyArray.size()) {
    const uint8_t* entry = state.Places()(state.KeyArray[failed].Entry);
    end += EntrySize(entry) + (state.CarriesText ? CarriedPartSize(state.CarriedPartOf(entry)) : 0);
    if (end > written) break;
    ++failed;
  }
  console.SetCounter(static_cast<int64_t>(failed) + 1);
  console.EndLine();
  FailToWriteTemporaryFile(console, code);
}

}  // namespace

void WriteRunFile(Platform& platform, const RunSettings& settings, SortState& state) {
  Console& console = platform.console;
  const int32_t pass = state.Totals.PassNumber;
  if (state.Runs.size() < static_cast<size_t>(pass)) state.Runs.resize(static_cast<size_t>(pass));
  RunFileInfo& run = state.Runs[static_cast<size_t>(pass) - 1];
  run = RunFileInfo();
  run.RunFileName = RunFileNameFor(settings.TempDirectory, pass);

  RunFileBuilder builder(platform, *settings.Created, run.RunFileName);
  console.Write("Record ");
  console.StartCounter();
  const size_t count = state.KeyArray.size();
  const EntryPlaces places = state.Places();
  for (size_t i = 0; i < count; ++i) {
    // The entries are visited in key order, all over the KeyMemory: ask for one ahead.
    if (i + PrefetchDistance < count) {
      __builtin_prefetch(places(state.KeyArray[i + PrefetchDistance].Entry));
    }
    console.SetCounter(static_cast<int64_t>(i) + 1);
    StopIfInterrupted(platform);
    const uint8_t* entry = places(state.KeyArray[i].Entry);
    ErrorCode code = 0;
    if (state.CarriesText) {
      const uint8_t* part = state.CarriedPartOf(entry);
      code = builder.Add(entry, EntrySize(entry), part, CarriedPartSize(part));
    } else {
      code = builder.Add(entry, EntrySize(entry));
    }
    if (code != 0) FailToWrite(console, code, state, builder.Opened(), builder.Written());
  }
  ErrorCode code = builder.Flush();
  if (code != 0) FailToWrite(console, code, state, builder.Opened(), builder.Written());
  builder.Seal(console);
  console.EndLine();
  code = builder.Close();
  if (code != 0) {
    console.WriteLine("I/O error " + std::to_string(code) + " closing the temporary file for pass " +
                      std::to_string(pass) + ".");
    EndProgram(1);
  }
  run = builder.Take();
}

}  // namespace qdx
