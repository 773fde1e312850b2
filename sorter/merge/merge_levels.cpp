#include "sorter/merge/merge_levels.h"

#include <algorithm>
#include <string>

#include "sorter/merge/merge_sources.h"
#include "sorter/chunked_writer.h"
#include "sorter/run_cleanup.h"
#include "sorter/runs/run_file_messages.h"
#include "sorter/runs/run_file_names.h"
#include "sorter/runs/run_file_writer.h"

namespace qdx {

namespace {

constexpr std::string_view Place = "MergeInLevels";

// Opens the `count` runs from `first` on, or reports the one that failed and ends.
std::vector<MergeSource> ReopenGroup(Platform& platform, const std::vector<RunFileInfo>& runs,
                                     size_t first, size_t count) {
  std::vector<RunFileInfo> group(runs.begin() + static_cast<std::ptrdiff_t>(first),
                                 runs.begin() + static_cast<std::ptrdiff_t>(first + count));
  OpenedRuns opened = OpenRuns(platform.fileSystem, group);
  if (opened.Code == 0) return std::move(opened.Sources);
  Console& console = platform.console;
  if (opened.Code == RunFileReplaced) FailForReplacedRun(console, group[opened.Sources.size()].RunFileName);
  FailToReopen(console, opened.Code,
               "the temporary file " + group[opened.Sources.size()].RunFileName.Shown + ".");
}

// Merges the `count` runs from `first` on into intermediate file `number`.
RunFileInfo MergeGroup(Platform& platform, const RunSettings& settings,
                       const std::vector<RunFileInfo>& runs, size_t first, size_t count,
                       int32_t number) {
  Console& console = platform.console;
  RunFileInfo merged;
  merged.RunFileName = MergedFileNameFor(settings.TempDirectory, number);
  console.WriteLine("Merging " + std::to_string(count) + " temporary files into " +
                    merged.RunFileName.Shown + " ...");
  std::vector<MergeSource> sources = ReopenGroup(platform, runs, first, count);
  std::unique_ptr<File> file;
  ErrorCode code = platform.fileSystem.Create(merged.RunFileName.Typed, CreateMode::Private, file);
  if (code != 0) FailToCreateRunFile(console, code, merged.RunFileName);
  settings.Created->Add(merged.RunFileName.Typed, RunFileIdentity(console, *file));
  {
    ChunkedWriter writer(*file);
    SortState noMemorySource;
    noMemorySource.Direction = settings.Direction();
    int64_t size = 0;
    size_t entries = 0;
    // The runs of one sort all carry text, or none do.
    merged.CarriesText = runs[first].CarriesText;
    auto emit = [&](const uint8_t* entry) {
      StopIfInterrupted(platform);
      const size_t entrySize = RunEntrySize(entry, merged.CarriesText);
      if (entries++ % RunSampleSpacing == 0) merged.Samples.Add(size, entry, EntrySize(entry));
      code = writer.Append(entry, entrySize);
      if (code != 0) FailToWriteTemporaryFile(console, code);
      size += static_cast<int64_t>(entrySize);
    };
    MergeEntries(console, noMemorySource, sources, Place, emit,
                 [](const MergeSource&, const uint8_t*) {});
    code = writer.Flush();
    if (code != 0) FailToWriteTemporaryFile(console, code);
    merged.RunFileSize = static_cast<int64_t>(writer.Written());
    merged.Samples.Fit();
  }
  merged.Identity = RunFileIdentity(console, *file);
  // A failing close may be a write the system could not finish.
  code = file->Close();
  if (code != 0) FailToWriteTemporaryFile(console, code);
  code = CloseSources(sources);
  for (size_t k = first; k < first + count && code == 0; ++k) {
    code = platform.fileSystem.Delete(runs[k].RunFileName.Typed);
    if (code == 0) settings.Created->Forget(runs[k].RunFileName.Typed);
  }
  if (code != 0) RuntimeError(console, code, Place);
  return merged;
}

}  // namespace

UserFileName MergedFileNameFor(const UserFileName& tempDirectory, int32_t number) {
  return TemporaryFileNameFor(tempDirectory, "QDXMERGE." + std::to_string(number));
}

void MergeInLevels(Platform& platform, const RunSettings& settings, std::vector<RunFileInfo>& runs,
                   size_t handles) {
  // One handle of the `handles` goes to the intermediate file each merge writes.
  const size_t fanIn = handles - 1;
  platform.console.EndLine();
  size_t first = 0;
  int32_t number = 0;
  // Each merge of g runs leaves g - 1 fewer; the merges are no larger than needed to
  // come down to `handles`. The merged files join the end of the queue, so every run
  // is merged once before any intermediate file is merged again.
  while (runs.size() - first > handles) {
    size_t count = std::min(fanIn, runs.size() - first - handles + 1);
    RunFileInfo merged = MergeGroup(platform, settings, runs, first, count, ++number);
    first += count;
    runs.push_back(std::move(merged));
  }
  runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(first));
}

}  // namespace qdx
