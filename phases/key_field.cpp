#include "phases/key_field.h"

#include <algorithm>
#include <cstdlib>

namespace qdx {

namespace {

// The columns of `record`, at most 255 bytes, counted in bytes; `start` and the length
// are valid.
inline std::string_view CutByBytes(std::string_view record, int32_t start, int32_t length) {
  const int32_t n = static_cast<int32_t>(record.size());
  if (n < std::abs(start)) return {};
  const int32_t first = start > 0 ? start : n + start + 1;
  return record.substr(static_cast<size_t>(first - 1), static_cast<size_t>(length));
}

// The columns of the first 255 characters of `record`, counted in characters. From the
// left only the characters up to the field's last column are looked at.
std::string_view CutByCharacters(std::string_view record, int32_t start, int32_t length) {
  constexpr int32_t Characters = static_cast<int32_t>(MaxLineLength);
  const int32_t wanted = start > 0 ? std::min(start + length - 1, Characters) : Characters;
  // A field from the first column as long as the record's bytes holds every character.
  if (start == 1 && record.size() <= static_cast<size_t>(wanted)) return record;
  // ends[i]: the bytes that the first i characters take.
  uint16_t ends[MaxLineLength + 1];
  ends[0] = 0;
  int32_t n = 0;
  size_t at = 0;
  while (n < wanted && at < record.size()) {
    at += Utf8CharacterLength(record.data() + at, record.size() - at);
    ends[++n] = static_cast<uint16_t>(at);
  }
  if (n < std::abs(start)) return {};
  const int32_t first = start > 0 ? start : n + start + 1;
  const int32_t last = std::min(first + length - 1, n);
  return record.substr(ends[first - 1], size_t{ends[last]} - ends[first - 1]);
}

}  // namespace

// Columns are those the control file reader leaves (start in 1..255 or -255..-1, length
// at least 1); any other spec gives an empty field rather than a read outside the record.
std::string_view ExtractKeyField(std::string_view record, const KeyFieldSpec& spec) {
  const int32_t start = spec.StartColumn;
  const int32_t length = spec.FieldLength;
  if (start == 0 || length < 1) return {};
  std::string_view field =
      spec.Utf8Columns ? CutByCharacters(record, start, length) : CutByBytes(record, start, length);
  if (!spec.DelimitersInEffect) return field;
  if (spec.LeftDelimiterSet) {
    size_t at = field.find(spec.LeftDelimiter);
    if (at == std::string_view::npos) return {};
    field.remove_prefix(at + spec.LeftDelimiter.size());
  }
  if (spec.RightDelimiterSet) {
    size_t at = field.find(spec.RightDelimiter);
    if (at == std::string_view::npos) return {};
    field = field.substr(0, at);
  }
  return field;
}

KeyPreparer::KeyPreparer(Console& console, const ControlSettings& settings,
                         const CollatingEngine& engine)
    : console_(console), settings_(settings), engine_(engine) {}

KeyOutcome KeyPreparer::PrepareRecordKey(std::string_view record, InternalKey& key,
                                         std::string_view& field) const {
  KeyOutcome outcome = BuildRecordKey(record, key, field);
  if (outcome == KeyOutcome::NotLoaded) ReportNotLoaded();
  return outcome;
}

KeyOutcome KeyPreparer::OutcomeOf(KeyBuildResult result) const {
  switch (result) {
    case KeyBuildResult::Ok: return KeyOutcome::KeyBuilt;
    case KeyBuildResult::Truncated: return KeyOutcome::KeyTruncated;
    case KeyBuildResult::EmptyText:
    case KeyBuildResult::NothingWeighs:
      return settings_.KeepKeylessRecords ? KeyOutcome::KeyEmptyKept : KeyOutcome::KeyEmptyDiscarded;
    case KeyBuildResult::NotLoaded: break;
  }
  return KeyOutcome::NotLoaded;
}

KeyOutcome KeyPreparer::BuildRecordKey(std::string_view record, InternalKey& key,
                                       std::string_view& field) const {
  field = ExtractKeyField(record, settings_.KeyField);
  const KeyOutcome outcome = OutcomeOf(engine_.BuildInternalKey(field, key));
  if (outcome == KeyOutcome::KeyEmptyKept) key.Length = 0;
  if ((outcome == KeyOutcome::KeyBuilt || outcome == KeyOutcome::KeyTruncated) && settings_.ReverseKeys) {
    std::reverse(key.Bytes, key.Bytes + key.Length);
  }
  return outcome;
}

KeyOutcome KeyPreparer::MeasureRecordKey(std::string_view record, uint8_t& length, std::string_view& field) const {
  field = ExtractKeyField(record, settings_.KeyField);
  const KeyOutcome outcome = OutcomeOf(engine_.MeasureInternalKey(field, length));
  if (outcome == KeyOutcome::KeyEmptyKept) length = 0;
  return outcome;
}

void KeyPreparer::WatchLeftOut(LeftOutTally& tally) {
  leftOutFinder_ = std::make_unique<LeftOutFinder>(engine_, settings_.KeyField.Utf8Columns);
  leftOutTally_ = &tally;
}

void KeyPreparer::NoteLeftOutOfField(std::string_view field, int64_t line, LeftOutTally& tally) const {
  // Told of a character only on the rare texts that hold one.
  class Noter : public LeftOutSink {
   public:
    Noter(LeftOutTally& tally, int64_t line) : tally_(tally), line_(line) {}
    void LeftOut(std::string_view character) override { tally_.Note(character, line_); }

   private:
    LeftOutTally& tally_;
    int64_t line_;
  };
  Noter noter(tally, line);
  leftOutFinder_->Find(field, noter);
}

void KeyPreparer::ReportNotLoaded() const {
  // The line end closes the record counter line that the pass loop keeps open.
  console_.EndLine();
  console_.WriteLine("An arbitrary collating sequence has not been loaded.");
  EndProgram(1);
}

}  // namespace qdx
