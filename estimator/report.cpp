#include "estimator/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace qdx {

namespace {

constexpr int IntegerWidth = 9;
constexpr int MeanWidth = 12;
// The estimates count 4 bytes per key besides its key bytes, not the 5 that the pass
// budget charges (KeyEntryOverhead).
constexpr double EstimateKeyOverhead = 4.0;
// Every pass but the last is spilled, so a run writes at most this many run files.
constexpr int32_t MaxTemporaryFiles = MaxPasses - 1;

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

int32_t TemporaryStorage(const EstimatorStatistics& statistics) {
  int32_t sum = 0;
  for (int pass = 1; pass < statistics.Totals.PassNumber; ++pass) sum += statistics.PassBytes[pass];
  return sum;
}

// What the sorter writes: each kept record's whole line, then the input's line end.
int64_t OutputFileSize(const EstimatorStatistics& statistics) {
  return int64_t{statistics.RecordsKept} * statistics.LineEndLength + statistics.TotalRecordLength;
}

void AppendEstimates(std::string& out, const EstimatorStatistics& statistics, double meanKey) {
  double keysPerPass = std::min(statistics.SorterMemory / (meanKey + EstimateKeyOverhead),
                                static_cast<double>(MaxKeysPerPass));
  auto maximumRecords = static_cast<int32_t>(std::trunc(MaxPasses * keysPerPass));
  auto temporaryStorage =
      static_cast<int32_t>(std::trunc((meanKey + EstimateKeyOverhead) * keysPerPass)) *
      MaxTemporaryFiles;
  AppendLine(out, "      Estimated maximum number of similar records that could");
  AppendRow(out, "        be processed by QUORDEX ..............................", maximumRecords);
  AppendLine(out, "      Estimated disk storage for temporary files when that");
  AppendRow(out, "        many records are processed (bytes) ...................",
            temporaryStorage);
}

}  // namespace

std::string EstimateReportText(const EstimatorStatistics& statistics) {
  // Without a kept record the means are undefined: they are shown as 0 and nothing is
  // estimated from them. A minimum over no length at all is shown as 0 too, rather than
  // as the 256 it starts from.
  bool anyKept = statistics.RecordsKept > 0;
  int64_t minRecord = statistics.Totals.RecordsRead > 0 ? statistics.MinRecordLength : 0;
  int16_t minKey = anyKept ? statistics.MinKeyLength : int16_t{0};
  double meanRecord = anyKept ? double(statistics.TotalRecordLength) / statistics.RecordsKept : 0;
  double meanKey = anyKept ? double(statistics.TotalKeyLength) / statistics.RecordsKept : 0;

  std::string out;
  if (statistics.Totals.InputExhausted) {
    AppendLine(out, "      The entire input file can be sorted.");
  } else {
    AppendLine(out, "      The input file contains too many records.  Only the first " +
                        std::to_string(statistics.Totals.RecordsRead) + " records");
    AppendLine(out, "      can be sorted.");
  }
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
  if (statistics.Totals.InputExhausted && anyKept) AppendEstimates(out, statistics, meanKey);
  return out;
}

void WriteEstimateReport(Platform& platform, const EstimatorStatistics& statistics) {
  int code = platform.standardOutput.Write(EstimateReportText(statistics));
  if (code != 0) RuntimeError(platform.console, code, "WriteEstimateReport");
}

}  // namespace qdx
