#include "estimator/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "phases/key_file_limit.h"

namespace qdx {

namespace {

constexpr int IntegerWidth = 9;
constexpr int MeanWidth = 12;
// Right-aligns `text` in `width` characters; a wider text is kept whole.
void AppendField(std::string& out, std::string_view text, int width) {
  if (text.size() < static_cast<size_t>(width)) out.append(width - text.size(), ' ');
  out.append(text);
}

void AppendRow(std::string& out, std::string_view label, int64_t value) {
  out.append(label);
  AppendField(out, std::to_string(value), IntegerWidth);
  out.push_back('\n');
}

void AppendMeanRow(std::string& out, std::string_view label, double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  out.append(label);
  AppendField(out, std::string_view(buffer, result.ptr - buffer), MeanWidth);
  out.push_back('\n');
}

void AppendLine(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back('\n');
}

int64_t TemporaryStorage(const EstimatorStatistics& statistics) {
  int64_t sum = 0;
  for (int32_t pass = 1; pass < statistics.Totals.PassNumber; ++pass) {
    sum += statistics.PassBytes[static_cast<size_t>(pass)];
    if (statistics.CarriesText) sum += statistics.PassCarriedBytes[static_cast<size_t>(pass)];
  }
  return sum;
}

// What the sorter writes: each kept record's whole line, then the input's line end.
int64_t OutputFileSize(const EstimatorStatistics& statistics) {
  return statistics.RecordsKept * statistics.LineEndLength + statistics.TotalRecordLength;
}

// Text output has no limit; a key file's is its RecordLocation: records of the mean
// length and its line end fit while their first bytes lie within LargestRecordLocation.
// Their run files hold at most an entry (key + 5 bytes) for each of them; the last pass,
// never written, is inside that bound. Where the input itself is past that limit the
// rows say that it is the key file's.
void AppendEstimates(std::string& out, const EstimatorStatistics& statistics, double meanRecord,
                     double meanKey, bool keysLimited) {
  double recordSpan = meanRecord + statistics.LineEndLength;
  auto maximumRecords =
      static_cast<int64_t>(std::floor(double(LargestRecordLocation) / recordSpan)) + 1;
  auto temporaryStorage = static_cast<int64_t>(
      std::floor((meanKey + KeyEntryOverhead) * static_cast<double>(maximumRecords)));
  AppendLine(out, "      Estimated maximum number of similar records that could");
  AppendRow(out,
            keysLimited ? "        be processed with /KEYS output ......................."
                        : "        be processed by QUORDEX ..............................",
            maximumRecords);
  AppendLine(out, "      Estimated disk storage for temporary files when that");
  AppendRow(out, "        many records are processed (bytes) ...................",
            temporaryStorage);
}

void AppendVerdict(std::string& out, bool keysLimited) {
  if (keysLimited) {
    AppendLine(out, "      The entire input file can be sorted, but not with /KEYS: a record may");
    AppendLine(out, "      begin past byte " + std::to_string(LargestRecordLocation) +
                        ", the last a key file can locate.");
  } else {
    AppendLine(out, "      The entire input file can be sorted.");
  }
}

}  // namespace

std::string EstimateReportText(const EstimatorStatistics& statistics, uint64_t inputFileSize) {
  // Without a kept record the means are undefined: they are shown as 0 and nothing is
  // estimated from them. A minimum over no length at all is shown as 0 too, rather than
  // as the 256 it starts from.
  bool anyKept = statistics.RecordsKept > 0;
  int64_t minRecord = statistics.Totals.RecordsRead > 0 ? statistics.MinRecordLength : 0;
  int16_t minKey = anyKept ? statistics.MinKeyLength : int16_t{0};
  double meanRecord = anyKept ? double(statistics.TotalRecordLength) / double(statistics.RecordsKept) : 0;
  double meanKey = anyKept ? double(statistics.TotalKeyLength) / double(statistics.RecordsKept) : 0;

  // The sorter refuses /KEYS output from the input's size, before it reads a record.
  const bool keysLimited = statistics.LocationLimitPassed || KeyFileCannotLocate(inputFileSize);

  std::string out;
  AppendVerdict(out, keysLimited);
  AppendLine(out, "");
  AppendRow(out, "      Number of records ......................................", statistics.Totals.RecordsRead);
  AppendRow(out, "      Minimum record length (characters) .....................", minRecord);
  AppendRow(out, "      Maximum record length (characters) .....................", statistics.MaxRecordLength);
  AppendMeanRow(out, "      Mean record length (characters) ........................", meanRecord);
  if (statistics.NullKeyRecords > 0) {
    AppendRow(out, "      Number of records with a null key ......................", statistics.NullKeyRecords);
  }
  if (statistics.Totals.KeysTruncated > 0) {
    AppendRow(out, "      Number of records generating truncated internal keys ...", statistics.Totals.KeysTruncated);
  }
  AppendRow(out, "      Minimum internal key length (bytes) ....................", minKey);
  AppendRow(out, "      Maximum internal key length (bytes) ....................", statistics.MaxKeyLength);
  AppendMeanRow(out, "      Mean internal key length (bytes) .......................", meanKey);
  AppendRow(out, "      System memory available to QUORDEX (bytes) .............", statistics.SorterMemory);
  AppendRow(out, "      Number of passes .......................................", statistics.Totals.PassNumber);
  // With no pass run (an empty input) no run file is written: 0, not -1.
  AppendRow(out, "      Number of temporary files required .....................",
            std::max<int32_t>(statistics.Totals.PassNumber - 1, 0));
  AppendRow(out, "      Disk storage required for temporary files (bytes) ......", TemporaryStorage(statistics));
  AppendRow(out, "      Size of the output file (bytes) ........................",
            OutputFileSize(statistics));
  if (anyKept) AppendEstimates(out, statistics, meanRecord, meanKey, keysLimited);
  out += LeftOutListText(statistics.LeftOut);
  return out;
}

void WriteEstimateReport(Platform& platform, const EstimatorSettings& settings,
                         const EstimatorStatistics& statistics) {
  int code = platform.standardOutput.Write(EstimateReportText(statistics, settings.InputFileSize));
  if (code != 0) RuntimeError(platform.console, code, "WriteEstimateReport");
}

}  // namespace qdx
