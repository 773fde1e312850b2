/*
 * Creates a run file, lists it in `created` and prepares its writer; after the inline Add calls
 * and a flush, Seal completes the run's description.
 */
#include "sorter/runs/run_file_writer.h"

#include "sorter/runs/run_file_messages.h"

namespace qdx {

FileStatus RunFileIdentity(Console& console, File& file) {
  FileStatus status;
  ErrorCode code = file.Status(status);
  if (code != 0) RuntimeError(console, code, "WriteRunFile");
  return status;
}

RunFileBuilder::RunFileBuilder(Platform& platform, CreatedFiles& created, const UserFileName& name) {
  run_.RunFileName = name;
  Console& console = platform.console;
  ErrorCode code = platform.fileSystem.Create(name.Typed, CreateMode::Private, file_);
  if (code != 0) FailToCreateRunFile(console, code, name);
  // Listed before anything else can fail; when even that fails, it goes at once.
  try {
    // This identity is of the still empty file; Seal takes another, since writing changes size and
    // time.
    created.Add(name.Typed, RunFileIdentity(console, *file_));
  } catch (...) {
    // The delete's own result is ignored, so the first failure is the one rethrown.
    file_.reset();
    (void)platform.fileSystem.Delete(name.Typed);
    throw;
  }
  writer_ = std::make_unique<ChunkedWriter>(*file_);
}

void RunFileBuilder::Seal(Console& console) {
  run_.Samples.Fit();
  run_.Identity = RunFileIdentity(console, *file_);
}

}  // namespace qdx
