// The estimate report made from given statistics, compared whole.
#include "estimator/report.h"

#include <cerrno>
#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace qdx {
namespace {

// Each element gets its own LF, the last one too, so an expected text ends in a line break just as
// the report does. An empty element gives the blank row under the verdict, and an empty list would
// give an empty string. The rows end in LF alone even though the report's output size counts CR LF
// for the sorted records.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Holds one set of figures and the whole text the report must make of them. The cases are built as
// plain aggregates, so the order of the members is the order of the values in each initialiser in
// Cases().
struct ReportCase {
  // Also becomes the last part of the test's name, so it must be unique among the cases and made
  // of letters, digits and underscores, as GoogleTest demands of parameter names.
  std::string name;
  EstimatorStatistics statistics;
  std::string expected;
  // Last and defaulted so that a case can leave it out. The entries of Cases() all do, which means
  // that their verdict rests on LocationLimitPassed alone; a size past the limit is tried in a
  // test of its own.
  uint64_t inputFileSize = 0;
};

// A case is named by its name alone in test listings.
void PrintTo(const ReportCase& reportCase, std::ostream* out) { *out << reportCase.name; }

// Fills the figures in the order of the report's rows. The arguments are plain integers that
// convert silently, so two swapped ones still compile and show up only as a wrong report.
// Null-key, discarded and truncated counts and the line end keep their defaults here, and a test
// that needs others sets them afterwards. So must a test with counts past 32 bits, since these
// parameters are too narrow for them.
EstimatorStatistics Statistics(int32_t read, int32_t kept, int16_t minRecord, int16_t maxRecord,
                               int32_t totalRecord, int16_t minKey, int16_t maxKey,
                               int32_t totalKey, std::initializer_list<int32_t> passBytes,
                               int32_t sorterMemory, bool sortable) {
  EstimatorStatistics s;
  s.Totals.RecordsRead = read;
  // The divisor of both means, and the count the output size is made from. It is given apart from
  // the records read because discarded records are read but not kept: 40000 read and 10 discarded
  // leave 39990.
  s.RecordsKept = kept;
  // The shortest and longest lengths cover discarded records as well, while the totals cover kept
  // ones only. That is why a case may have a maximum of 5 beside a total of 0.
  s.MinRecordLength = minRecord;
  s.MaxRecordLength = maxRecord;
  s.TotalRecordLength = totalRecord;
  s.MinKeyLength = minKey;
  s.MaxKeyLength = maxKey;
  s.TotalKeyLength = totalKey;
  // The list is in pass order, and the order matters: the last pass needs no temporary file, so
  // its bytes are left out of the disk row. For {245745, 245744, 107460} the row is 245745 +
  // 245744 = 491489.
  for (int32_t bytes : passBytes) {
    s.PassBytes.push_back(bytes);
    // Counted with each appended entry so that the number of passes and the list of their bytes
    // cannot disagree. An empty list leaves no pass at all, as for an empty input.
    ++s.Totals.PassNumber;
  }
  s.SorterMemory = sorterMemory;
  // The argument is the reverse of the field: true means that no record passed the limit. Even
  // with false the input can still be sorted; what is lost is /KEYS output, and the verdict and
  // the label of the estimates change with it.
  s.LocationLimitPassed = !sortable;
  return s;
}

// Builds the whole list anew on each call and shares no state, so a caller may change its copy
// freely. Several tests below take element 0 as their plain one-pass sample and expect its
// figures, so that case has to stay first.
std::vector<ReportCase> Cases() {
  std::vector<ReportCase> cases;

  // The estimates by hand: floor(2147483647 / (15 + 2)) + 1 = 126322568 records of the
  // mean length 15 and its CR LF; (6.5 + 5) x 126322568 = 1452709532 bytes exactly.
  cases.push_back({"OnePassEstimatesExact", Statistics(2, 2, 10, 20, 30, 6, 7, 13, {23}, 105, true),
                   Lines({
                       "      The entire input file can be sorted.",
                       "",
                       "      Number of records ......................................        2",
                       "      Minimum record length (characters) .....................       10",
                       "      Maximum record length (characters) .....................       20",
                       "      Mean record length (characters) ........................       15.00",
                       "      Minimum internal key length (bytes) ....................        6",
                       "      Maximum internal key length (bytes) ....................        7",
                       "      Mean internal key length (bytes) .......................        6.50",
                       "      System memory available to QUORDEX (bytes) .............      105",
                       "      Number of passes .......................................        1",
                       "      Number of temporary files required .....................        0",
                       "      Disk storage required for temporary files (bytes) ......        0",
                       "      Size of the output file (bytes) ........................       34",
                       "      Estimated maximum number of similar records that could",
                       "        be processed by QUORDEX ..............................126322568",
                       "      Estimated disk storage for temporary files when that",
                       "        many records are processed (bytes) ...................1452709532",
                   })});

  // Three passes: the last pass's bytes are not on disk. Keyless and truncated rows.
  // floor(2147483647 / 102) + 1 = 21053762 records; 15 x 21053762 = 315806430 bytes.
  EstimatorStatistics three =
      Statistics(40000, 39990, 0, 255, 3999000, 1, 255, 399900, {245745, 245744, 107460}, 8254496, true);
  // These 10 are the records read but not kept, 40000 - 39990. Both means divide by the kept
  // count: 3999000 / 39990 is 100.00 exactly, where dividing by 40000 would give about 99.98. A
  // count above zero is also what brings in the null-key row, which the first case lacks.
  three.NullKeyRecords = 10;
  // Has no row of its own in the report. It is set to keep the figures consistent with the 10 null
  // keys and the kept count.
  three.Totals.RecordsDiscarded = 10;
  // Above zero, so the row for truncated keys appears between the null-key row and the key
  // lengths; with zero the row is left out altogether.
  three.Totals.KeysTruncated = 3;
  // The output size counts kept records and their CR LF: 3999000 + 2 x 39990 = 4078980. Two
  // temporary files for three passes follow from the last pass staying in memory.
  cases.push_back({"ThreePassesWithNullAndTruncatedKeys", three,
                   Lines({
                       "      The entire input file can be sorted.",
                       "",
                       "      Number of records ......................................    40000",
                       "      Minimum record length (characters) .....................        0",
                       "      Maximum record length (characters) .....................      255",
                       "      Mean record length (characters) ........................      100.00",
                       "      Number of records with a null key ......................       10",
                       "      Number of records generating truncated internal keys ...        3",
                       "      Minimum internal key length (bytes) ....................        1",
                       "      Maximum internal key length (bytes) ....................      255",
                       "      Mean internal key length (bytes) .......................       10.00",
                       "      System memory available to QUORDEX (bytes) .............  8254496",
                       "      Number of passes .......................................        3",
                       "      Number of temporary files required .....................        2",
                       "      Disk storage required for temporary files (bytes) ......   491489",
                       "      Size of the output file (bytes) ........................  4078980",
                       "      Estimated maximum number of similar records that could",
                       "        be processed by QUORDEX .............................. 21053762",
                       "      Estimated disk storage for temporary files when that",
                       "        many records are processed (bytes) ...................315806430",
                   })});

  // A record past the location limit: the verdict says that /KEYS output cannot hold it,
  // and the estimates are /KEYS output's: floor(2147483647 / 22) + 1 = 97612894 records,
  // 10 x 97612894 bytes.
  cases.push_back({"RecordPastTheLocationLimit",
                   Statistics(180213, 180213, 20, 20, 3604260, 5, 5, 901065,
                              {163830, 163830, 163830, 163830, 163830, 163830, 163830, 163830,
                               163830, 163830, 163830},
                              8254496, false),
                   Lines({
                       "      The entire input file can be sorted, but not with /KEYS: a record may",
                       "      begin past byte 2147483647, the last a key file can locate.",
                       "",
                       "      Number of records ......................................   180213",
                       "      Minimum record length (characters) .....................       20",
                       "      Maximum record length (characters) .....................       20",
                       "      Mean record length (characters) ........................       20.00",
                       "      Minimum internal key length (bytes) ....................        5",
                       "      Maximum internal key length (bytes) ....................        5",
                       "      Mean internal key length (bytes) .......................        5.00",
                       "      System memory available to QUORDEX (bytes) .............  8254496",
                       "      Number of passes .......................................       11",
                       "      Number of temporary files required .....................       10",
                       "      Disk storage required for temporary files (bytes) ......  1638300",
                       "      Size of the output file (bytes) ........................  3964686",
                       "      Estimated maximum number of similar records that could",
                       "        be processed with /KEYS output ....................... 97612894",
                       "      Estimated disk storage for temporary files when that",
                       "        many records are processed (bytes) ...................976128940",
                   })});

  // Figures wider than their field are written whole: the memory, and the estimates
  // floor(2147483647 / 8) + 1 = 268435456 records and 15.25 x 268435456 = 4093640704
  // bytes, past the 32-bit range.
  cases.push_back({"HugeBudgetCappedAndWrittenWhole",
                   Statistics(4, 4, 3, 9, 24, 10, 11, 41, {61}, 1234567890, true),
                   Lines({
                       "      The entire input file can be sorted.",
                       "",
                       "      Number of records ......................................        4",
                       "      Minimum record length (characters) .....................        3",
                       "      Maximum record length (characters) .....................        9",
                       "      Mean record length (characters) ........................        6.00",
                       "      Minimum internal key length (bytes) ....................       10",
                       "      Maximum internal key length (bytes) ....................       11",
                       "      Mean internal key length (bytes) .......................       10.25",
                       "      System memory available to QUORDEX (bytes) .............1234567890",
                       "      Number of passes .......................................        1",
                       "      Number of temporary files required .....................        0",
                       "      Disk storage required for temporary files (bytes) ......        0",
                       "      Size of the output file (bytes) ........................       32",
                       "      Estimated maximum number of similar records that could",
                       "        be processed by QUORDEX ..............................268435456",
                       "      Estimated disk storage for temporary files when that",
                       "        many records are processed (bytes) ...................4093640704",
                   })});

  // A heap below the sorter's reserve: the memory row negative; the estimates do not
  // depend on it: floor(2147483647 / 10) + 1 = 214748365 records, 9 times as many bytes.
  cases.push_back({"NegativeBudget",
                   Statistics(5, 5, 8, 8, 40, 4, 4, 20, {9, 9, 9, 9, 9}, -3520, true),
                   Lines({
                       "      The entire input file can be sorted.",
                       "",
                       "      Number of records ......................................        5",
                       "      Minimum record length (characters) .....................        8",
                       "      Maximum record length (characters) .....................        8",
                       "      Mean record length (characters) ........................        8.00",
                       "      Minimum internal key length (bytes) ....................        4",
                       "      Maximum internal key length (bytes) ....................        4",
                       "      Mean internal key length (bytes) .......................        4.00",
                       "      System memory available to QUORDEX (bytes) .............    -3520",
                       "      Number of passes .......................................        5",
                       "      Number of temporary files required .....................        4",
                       "      Disk storage required for temporary files (bytes) ......       36",
                       "      Size of the output file (bytes) ........................       50",
                       "      Estimated maximum number of similar records that could",
                       "        be processed by QUORDEX ..............................214748365",
                       "      Estimated disk storage for temporary files when that",
                       "        many records are processed (bytes) ...................1932735285",
                   })});

  // Nothing kept: no division, means 0.00, minimums 0, no estimates.
  cases.push_back({"EmptyInput", Statistics(0, 0, 256, 0, 0, 256, 0, 0, {}, 8254496, true),
                   Lines({
                       "      The entire input file can be sorted.",
                       "",
                       "      Number of records ......................................        0",
                       "      Minimum record length (characters) .....................        0",
                       "      Maximum record length (characters) .....................        0",
                       "      Mean record length (characters) ........................        0.00",
                       "      Minimum internal key length (bytes) ....................        0",
                       "      Maximum internal key length (bytes) ....................        0",
                       "      Mean internal key length (bytes) .......................        0.00",
                       "      System memory available to QUORDEX (bytes) .............  8254496",
                       "      Number of passes .......................................        0",
                       "      Number of temporary files required .....................        0",
                       "      Disk storage required for temporary files (bytes) ......        0",
                       "      Size of the output file (bytes) ........................        0",
                   })});

  // Records were read but none was kept, so a report that looked at the read count before dividing
  // would divide by zero. The minimum key length of 256 beside a maximum of 0 means that no key
  // was measured, and it must be shown as 0. The record lengths 2 and 5 are real and are shown as
  // they are.
  EstimatorStatistics discarded = Statistics(3, 0, 2, 5, 0, 256, 0, 0, {0}, 8254496, true);
  // Equal to the records read: all three lack a key, which leaves the kept count at 0.
  discarded.NullKeyRecords = 3;
  discarded.Totals.RecordsDiscarded = 3;
  // Unlike an empty input, this one ran a pass, so the pass row says 1 although that pass holds 0
  // bytes. The rows of estimates are missing here too, for there is no mean record to project
  // from.
  cases.push_back({"AllRecordsDiscarded", discarded,
                   Lines({
                       "      The entire input file can be sorted.",
                       "",
                       "      Number of records ......................................        3",
                       "      Minimum record length (characters) .....................        2",
                       "      Maximum record length (characters) .....................        5",
                       "      Mean record length (characters) ........................        0.00",
                       "      Number of records with a null key ......................        3",
                       "      Minimum internal key length (bytes) ....................        0",
                       "      Maximum internal key length (bytes) ....................        0",
                       "      Mean internal key length (bytes) .......................        0.00",
                       "      System memory available to QUORDEX (bytes) .............  8254496",
                       "      Number of passes .......................................        1",
                       "      Number of temporary files required .....................        0",
                       "      Disk storage required for temporary files (bytes) ......        0",
                       "      Size of the output file (bytes) ........................        0",
                   })});
  return cases;
}

// Carries nothing beyond its parameter, so each case runs as a test of its own and one failing
// case does not hide the others.
class EstimateReportTest : public testing::TestWithParam<ReportCase> {};

// Compares the full text, so a moved column, an extra row or a missing line end fails as surely as
// a wrong figure. A deliberate change of the layout has to be made in the expected rows of each
// case.
TEST_P(EstimateReportTest, ReportTextIsExact) {
  EXPECT_EQ(EstimateReportText(GetParam().statistics, GetParam().inputFileSize), GetParam().expected);
}

// The generator puts the case's name in place of the default index, giving names such as
// Cases/EstimateReportTest.ReportTextIsExact/EmptyInput. They stay the same when a case is
// inserted before others.
INSTANTIATE_TEST_SUITE_P(Cases, EstimateReportTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The sorter refuses /KEYS output from the input's size alone, so the verdict and the
// estimates follow the size even when no kept record lies past the limit; an input of
// 2147483648 bytes is within it, and its report is that of any smaller input.
TEST(EstimateReport, TheKeyFileLimitIsJudgedByTheInputsSize) {
  // A copy, because the vector returned by Cases() is gone at the end of this statement.
  const ReportCase small = Cases()[0];
  // Bytes are located from 0, so a file of 2147483648 bytes ends with byte 2147483647 and no
  // record in it can begin past the limit.
  EXPECT_EQ(EstimateReportText(small.statistics, uint64_t{1} << 31), small.expected);
  // Made from the small report by two replacements, which also states that nothing else may
  // change: the figures, the estimates among them, stay the same.
  std::string past = small.expected;
  auto replace = [&past](const std::string& from, const std::string& to) {
    size_t at = past.find(from);
    // Leaves only the lambda, not the test. The text then stays unchanged and the comparison below
    // fails as well. Without the check, a missing row would hand npos to replace, which throws.
    ASSERT_NE(at, std::string::npos) << from;
    past.replace(at, from.size(), to);
  };
  replace("      The entire input file can be sorted.\n",
          "      The entire input file can be sorted, but not with /KEYS: a record may\n"
          "      begin past byte 2147483647, the last a key file can locate.\n");
  // Both labels are equally wide, so the figure after them keeps its column.
  replace("        be processed by QUORDEX ..............................",
          "        be processed with /KEYS output .......................");
  // The first size is one byte over the limit. The second, 21474836480, has 32 low bits of zero,
  // so a size cut to 32 bits anywhere on the way would be taken for 0 and judged within the limit.
  for (uint64_t size : {(uint64_t{1} << 31) + 1, uint64_t{5} << 32}) {
    EXPECT_EQ(EstimateReportText(small.statistics, size), past) << size;
  }
}

TEST(EstimateReport, MeansAreRoundedToTwoDecimals) {
  // 2/3 and 1001/3 are rounded, not cut.
  EstimatorStatistics s = Statistics(3, 3, 0, 1, 2, 333, 334, 1001, {1012}, 8254496, true);
  std::string text = EstimateReportText(s, 0);
  // Cutting would give 0.66 here and 333.66 below. The line end in the searched text makes sure
  // that no third decimal follows.
  EXPECT_NE(text.find("(characters) ........................        0.67\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(bytes) .......................      333.67\n"), std::string::npos) << text;
}

TEST(EstimateReport, EstimatesCountTheInputsLineEnd) {
  // One byte of line end: floor(2147483647 / 16) + 1 = 134217728 records of 15
  // characters, 11.5 x 134217728 = 1543503872 bytes.
  EstimatorStatistics s = Cases()[0].statistics;
  // The other cases rely on the default of two bytes, CR LF. With one byte the divisor is 15 + 1
  // instead of 15 + 2, so more records fit under the same limit.
  s.LineEndLength = 1;
  std::string text = EstimateReportText(s, 0);
  // The dots run straight into the figure because its nine digits fill the field; a shorter number
  // would have blanks between.
  EXPECT_NE(text.find("QUORDEX ..............................134217728\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(bytes) ...................1543503872\n"), std::string::npos) << text;
}

TEST(EstimateReport, GoesToStandardOutputOnly) {
  FakePlatform fake;
  EstimatorStatistics s = Cases()[0].statistics;
  // Goes through the platform's output instead of returning a string, and Run gives back the exit
  // code, 0 when the report was written.
  EXPECT_EQ(fake.Run([&] { WriteEstimateReport(fake.Get(), EstimatorSettings{}, s); }), 0);
  // The same text as EstimateReportText gives for a file size of 0, since default settings and
  // these statistics put nothing past the limit.
  EXPECT_EQ(fake.OutputText(), Cases()[0].expected);
  // The console carries messages and standard output carries the report, so a redirected report
  // must leave no trace here.
  EXPECT_EQ(fake.ConsoleText(), "");
}

TEST(EstimateReport, FailingStandardOutputIsARuntimeError) {
  FakePlatform fake;
  // Set before the run, so the report meets the error while it is being written. The console is a
  // separate sink and can still take the message.
  fake.output.FailWith(ENOSPC);
  EstimatorStatistics s = Cases()[0].statistics;
  // The exit code is the error number itself, not a general failure code.
  EXPECT_EQ(fake.Run([&] { WriteEstimateReport(fake.Get(), EstimatorSettings{}, s); }), ENOSPC);
  EXPECT_EQ(fake.ConsoleText(), "Runtime error " + std::to_string(ENOSPC) + " at WriteEstimateReport.\n");
}

}  // namespace
}  // namespace qdx

namespace qdx {
namespace {

// Counts and sums over more than 2^31 records are shown whole, the null-key row too.
TEST(EstimateReport, CountsPastTwoToTheThirtyFirstAreShownWhole) {
  // Only the counts and totals are replaced; the lengths and the two-byte line end of the sample
  // remain and enter the figures below.
  EstimatorStatistics s = Cases()[0].statistics;
  // One more than the kept count, so that a row showing the wrong one of the two is noticed. Held
  // in a signed 32-bit number it would turn into -1294967295.
  s.Totals.RecordsRead = 3000000001;
  s.RecordsKept = 3000000000;
  // The first value past the signed 32-bit range. It need not agree with the difference between
  // read and kept records, as the report shows the field as given.
  s.NullKeyRecords = 2147483648;
  // Chosen to give round means with the kept count: 30000000000 / 3000000000 = 10 characters, and
  // 21000000000 / 3000000000 = 7 bytes of key. Both totals are too large even for an unsigned
  // 32-bit number.
  s.TotalRecordLength = 30000000000;
  s.TotalKeyLength = 21000000000;
  std::string text = EstimateReportText(s, 0);
  // Ten digits are one more than the field holds, so the figure follows the dots without a blank
  // and is not shortened.
  EXPECT_NE(text.find("Number of records ......................................3000000001\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("Number of records with a null key ......................2147483648\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("Mean internal key length (bytes) .......................        7.00\n"),
            std::string::npos) << text;
  // 30000000000 characters and 2 x 3000000000 bytes of line ends make 36000000000, so the product
  // and the sum must both be formed in 64 bits.
  EXPECT_NE(text.find("Size of the output file (bytes) ........................36000000000\n"),
            std::string::npos) << text;
}

}  // namespace
}  // namespace qdx
