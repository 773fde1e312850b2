// Preparing one record's key: the key field cut out by columns and delimiters, turned
// into its InternalKey, classified and, on request, reversed.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/collating_engine.h"
#include "engine/internal_key.h"
#include "engine/left_out.h"
#include "phases/left_out_tally.h"
#include "phases/control_file.h"
#include "text/text_reader.h"
#include "text/utf8.h"

namespace qdx {

// NotLoaded is only ever returned by BuildRecordKey: no collating sequence is loaded.
enum class KeyOutcome : uint8_t { KeyBuilt, KeyTruncated, KeyEmptyKept, KeyEmptyDiscarded, NotLoaded };

// The bytes of a line that the readers hand over as its record text: its first 255, or
// under Utf8Columns as many as its first 255 characters may take.
constexpr size_t MaxUtf8RecordBytes = MaxUtf8CharacterBytes * MaxLineLength;
constexpr size_t RecordTextBytes(const KeyFieldSpec& spec) {
  return spec.Utf8Columns ? MaxUtf8RecordBytes : MaxLineLength;
}

// The key field of `record` under `spec`: a piece of it. The record text is `record`
// (at most 255 bytes), or under Utf8Columns its first 255 characters, and the columns
// count bytes or characters alike; the field never ends inside a character.
std::string_view ExtractKeyField(std::string_view record, const KeyFieldSpec& spec);

class KeyPreparer {
 public:
  // Keys are built under whatever table `engine` holds when a record is prepared.
  KeyPreparer(Console& console, const ControlSettings& settings, const CollatingEngine& engine);

  // The bytes of each line that the records' reader must hand over (RecordTextBytes).
  size_t RecordBytes() const { return RecordTextBytes(settings_.KeyField); }

  // Cuts, builds, classifies and reverses the key of one record. The key is valid when
  // the record is kept (empty for KeyEmptyKept). Ends the program with exit code 1 when
  // no collating sequence is loaded.
  KeyOutcome PrepareRecordKey(std::string_view record, InternalKey& key) const {
    std::string_view field;
    return PrepareRecordKey(record, key, field);
  }
  // The same, handing back in `field` the key field it cut.
  KeyOutcome PrepareRecordKey(std::string_view record, InternalKey& key, std::string_view& field) const;
  // The same without a word on the console: NotLoaded when no sequence is loaded. Safe
  // to call from several threads at once.
  KeyOutcome BuildRecordKey(std::string_view record, InternalKey& key) const {
    std::string_view field;
    return BuildRecordKey(record, key, field);
  }
  // The same, handing back in `field` the key field it cut (for NoteLeftOutOfField).
  KeyOutcome BuildRecordKey(std::string_view record, InternalKey& key, std::string_view& field) const;
  // The outcome of BuildRecordKey and the length of the key it builds, the bytes left
  // unmade where the engine can tell the length alone (CollatingEngine::MeasureInternalKey).
  KeyOutcome MeasureRecordKey(std::string_view record, uint8_t& length, std::string_view& field) const;
  // "An arbitrary collating sequence has not been loaded." after the open counter line,
  // and the end of the program with exit code 1.
  [[noreturn]] void ReportNotLoaded() const;

  // From now on the passes also gather, into `tally`, the letters and digits of the key
  // fields that no element of the table the engine holds now matches: the line loop
  // notes each record's, a chunk scan its chunk's (ScannedChunk::LeftOut), added to
  // `tally` as the chunk is taken. `tally` must outlive the passes.
  void WatchLeftOut(LeftOutTally& tally);
  // The watch's tally, or null when the characters left out are not gathered.
  LeftOutTally* LeftOutWatch() const { return leftOutTally_; }
  // The characters left out of the key field of `record`, into `tally` as on `line`.
  // Only with a watch; safe on several threads at once, each with its own tally.
  void NoteLeftOut(std::string_view record, int64_t line, LeftOutTally& tally) const {
    NoteLeftOutOfField(ExtractKeyField(record, settings_.KeyField), line, tally);
  }
  // The same for a key field already cut from its record.
  void NoteLeftOutOfField(std::string_view field, int64_t line, LeftOutTally& tally) const;

 private:
  // The outcome of a record whose key the engine built with `result`.
  KeyOutcome OutcomeOf(KeyBuildResult result) const;

  Console& console_;
  const ControlSettings& settings_;
  const CollatingEngine& engine_;
  std::unique_ptr<LeftOutFinder> leftOutFinder_;
  LeftOutTally* leftOutTally_ = nullptr;
};

}  // namespace qdx
