#include "sorter/runs/run_file_writer.h"

#include <memory>
#include <string>

#include "engine/key_entry.h"
#include "phases/pass_loop.h"
#include "sorter/chunked_writer.h"
#include "sorter/run_cleanup.h"
#include "sorter/runs/run_file_messages.h"
#include "sorter/runs/run_file_names.h"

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
    end += EntrySize(state.KeyMemory + state.KeyArray[failed].Entry);
    if (end > written) break;
    ++failed;
  }
  console.SetCounter(static_cast<int64_t>(failed) + 1);
  console.EndLine();
  FailToWriteTemporaryFile(console, code);
}

}  // namespace

FileStatus RunFileIdentity(Console& console, File& file) {
  FileStatus status;
  ErrorCode code = file.Status(status);
  if (code != 0) RuntimeError(console, code, "WriteRunFile");
  return status;
}

void WriteRunFile(Platform& platform, const RunSettings& settings, SortState& state) {
  Console& console = platform.console;
  const int32_t pass = state.Totals.PassNumber;
  if (state.Runs.size() < static_cast<size_t>(pass)) state.Runs.resize(static_cast<size_t>(pass));
  RunFileInfo& run = state.Runs[static_cast<size_t>(pass) - 1];
  run.RunFileName = RunFileNameFor(settings.TempDirectory, pass);
  run.RunFileSize = 0;
  run.Samples = RunSamples();

  std::unique_ptr<File> file;
  ErrorCode code = platform.fileSystem.Create(run.RunFileName.Typed, CreateMode::Private, file);
  if (code != 0) FailToCreateRunFile(console, code, run.RunFileName);
  // Listed before anything else can fail; when even that fails, it goes at once.
  try {
    settings.Created->Add(run.RunFileName.Typed, RunFileIdentity(console, *file));
  } catch (...) {
    file.reset();
    (void)platform.fileSystem.Delete(run.RunFileName.Typed);
    throw;
  }

  int32_t byteCount = 0;
  console.Write("Record ");
  console.StartCounter();
  ChunkedWriter writer(*file);
  const size_t count = state.KeyArray.size();
  for (size_t i = 0; i < count; ++i) {
    // The entries are visited in key order, all over the KeyMemory: ask for one ahead.
    if (i + PrefetchDistance < count) {
      __builtin_prefetch(state.KeyMemory + state.KeyArray[i + PrefetchDistance].Entry);
    }
    console.SetCounter(static_cast<int64_t>(i) + 1);
    StopIfInterrupted(platform);
    const uint8_t* entry = state.KeyMemory + state.KeyArray[i].Entry;
    size_t size = EntrySize(entry);
    if (i % RunSampleSpacing == 0) run.Samples.Add(byteCount, entry, size);
    code = writer.Append(entry, size);
    if (code != 0) FailToWrite(console, code, state, *file, writer.Written());
    byteCount += static_cast<int32_t>(size);
  }
  code = writer.Flush();
  if (code != 0) FailToWrite(console, code, state, *file, writer.Written());
  run.Samples.Fit();
  // Taken once the file is whole: a file put at the name later differs from it in
  // inode, size or time, even when the system gives it this one's inode again.
  run.Identity = RunFileIdentity(console, *file);
  console.EndLine();
  code = file->Close();
  if (code != 0) {
    console.WriteLine("I/O error " + std::to_string(code) + " closing the temporary file for pass " +
                      std::to_string(pass) + ".");
    EndProgram(1);
  }
  run.RunFileSize = byteCount;
}

}  // namespace qdx
