#include "sorter/input_spool.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "sorter/run_cleanup.h"
#include "text/text_reader.h"

namespace qdx {

namespace {

constexpr size_t SpoolBlockBytes = size_t{1} << 20;

std::string Quoted(const std::string& name) {
  return name == StandardInputName ? "standard input" : "'" + name + "'";
}

std::string CannotRead(const std::string& name, ErrorCode code) {
  return "cannot read " + Quoted(name) + ": " + ErrorText(code);
}

// Copies the inputs one after another, deciding the line end rule from the first line
// end of all of them together, as the reader of the gathered file will.
class Spooler {
 public:
  Spooler(Platform& platform, File& spool) : platform_(platform), spool_(spool), block_(SpoolBlockBytes) {}

  std::optional<std::string> CopyInput(const std::string& name);

 private:
  std::optional<std::string> CopyFrom(File& input, const std::string& name);
  // Writes the data of `count` bytes of one input; false once its data has ended.
  bool TakeData(const char* bytes, size_t count);
  ErrorCode Put(const char* bytes, size_t count);
  std::optional<std::string> EndInput();

  Platform& platform_;
  File& spool_;
  std::vector<char> block_;
  // Unix until the first line end of all the inputs tells.
  LineEndRule rule_ = LineEndRule::Unix;
  bool ruleDecided_ = false;
  bool dataEnded_ = false;
  bool wroteAny_ = false;
  char last_ = 0;
  ErrorCode writeFailure_ = 0;
};

std::optional<std::string> Spooler::CopyInput(const std::string& name) {
  std::unique_ptr<File> input;
  FileSystem& fileSystem = platform_.fileSystem;
  ErrorCode code = name == StandardInputName ? fileSystem.OpenStandardInput(input) : fileSystem.OpenStream(name, input);
  StopIfInterrupted(platform_);  // a FIFO's open waits for a writer
  if (code != 0) return CannotRead(name, code);
  std::optional<std::string> fault = CopyFrom(*input, name);
  ErrorCode closed = input->Close();
  if (!fault && closed != 0) fault = CannotRead(name, closed);
  return fault;
}

std::optional<std::string> Spooler::CopyFrom(File& input, const std::string& name) {
  dataEnded_ = false;
  wroteAny_ = false;
  while (true) {
    size_t moved = 0;
    ErrorCode code = input.Read(block_.data(), block_.size(), moved);
    StopIfInterrupted(platform_);
    if (code == EINTR) continue;
    if (code != 0) return CannotRead(name, code);
    if (moved == 0) break;
    // What follows a Ctrl-Z is still read, so that a writer into a pipe is not cut off.
    if (!dataEnded_ && !TakeData(block_.data(), moved)) dataEnded_ = true;
    if (writeFailure_ != 0) break;
  }
  return EndInput();
}

bool Spooler::TakeData(const char* bytes, size_t count) {
  if (!ruleDecided_) {
    const char* end = bytes + count;
    const char* lineEnd = std::find_if(bytes, end, [](char c) { return c == CarriageReturn || c == LineFeed; });
    if (lineEnd != end) {
      rule_ = *lineEnd == CarriageReturn ? LineEndRule::Dos : LineEndRule::Unix;
      ruleDecided_ = true;
    }
  }
  const size_t data = ruleDecided_ ? DataLength(bytes, count, rule_) : count;
  if (data > 0) writeFailure_ = Put(bytes, data);
  return data == count;
}

ErrorCode Spooler::Put(const char* bytes, size_t count) {
  wroteAny_ = true;
  last_ = bytes[count - 1];
  return spool_.Write(bytes, count);
}

std::optional<std::string> Spooler::EndInput() {
  const LineEndRule rule = rule_;
  const bool ended = last_ == LineFeed || (rule == LineEndRule::Dos && last_ == CarriageReturn);
  if (writeFailure_ == 0 && wroteAny_ && !ended) {
    const std::string_view lineEnd = WrittenLineEnd(rule);
    writeFailure_ = Put(lineEnd.data(), lineEnd.size());
  }
  if (writeFailure_ != 0) return "cannot write the copy of the input in the temporary directory: " + ErrorText(writeFailure_);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SpoolInputs(Platform& platform, const std::vector<std::string>& inputs,
                                       const std::string& spoolName) {
  std::unique_ptr<File> spool;
  ErrorCode code = platform.fileSystem.Create(spoolName, CreateMode::Private, spool);
  if (code != 0) return "cannot make the copy of the input in the temporary directory: " + ErrorText(code);
  Spooler spooler(platform, *spool);
  for (const std::string& name : inputs) {
    if (std::optional<std::string> fault = spooler.CopyInput(name)) return fault;
  }
  code = spool->Close();
  if (code != 0) return "cannot write the copy of the input in the temporary directory: " + ErrorText(code);
  return std::nullopt;
}

}  // namespace qdx
