// precalc against quordex on the same random files: the estimator's pass lines, summary
// and memory figure must be the sorter's, and its temporary-file and output-size rows
// the sizes of what the sorter writes. Run as processes with the full heap, and
// in-process with small heaps where the key memory ends the passes.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

#include "engine/collating_engine.h"
#include "engine/key_entry.h"
#include "phases/memory_budget.h"
#include "estimator/precalc.h"
#include "tests/support/build_kind.h"
#include "tests/support/fakes.h"
#include "sorter/quordex.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace qdx::test {
namespace {

enum class Sequence { Folded, Accented, Digraphs, WidePrimary };

struct Case {
  std::string name;
  Sequence sequence;
  uint32_t seed;
  int records;
  int longestShortRecord;  // most records are at most this long
  bool overlongLines;      // some lines beyond 255 characters
  size_t heapSize;         // 0: run as processes with the full heap
  std::string keyLines;    // the control file's lines after the S line; empty: random
  bool internalForm = false;  // the sequence file is the compiled table, not its text
  int passes = 0;             // the passes the input must need; 0: any number
  bool notHeld = false;       // the sorter holds no input in memory (QUORDEX_MEMORY=0)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The specification text. Folded: mode 1 (capitals folded in bracket lists, hyphen and
// apostrophe ignored); Accented: mode 2 (capitals second in brace lists, digits);
// Digraphs: mode 3 with two-letter elements; WidePrimary: mode 3 with 702 elements
// outside lists, so that primary weights take two bytes.
std::string SequenceText(Sequence kind, std::mt19937& random) {
  std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::shuffle(letters.begin(), letters.end(), random);
  std::string text = "* generated order\r\n";
  auto capital = [](char c) { return std::string(1, static_cast<char>(c - 'a' + 'A')); };
  switch (kind) {
    case Sequence::Folded:
      text += "<nil> [ - ' ]\r\n";
      for (char c : letters) text += std::string(1, c) + " [ " + capital(c) + " ]\r\n";
      break;
    case Sequence::Accented:
    case Sequence::Digraphs:
      text += "0 1 2 3 4 5 6 7 8 9\r\n";
      for (char c : letters) text += std::string(1, c) + " { " + capital(c) + " }\r\n";
      if (kind == Sequence::Digraphs) text += "ch { Ch CH } ll { Ll } th\r\n";
      break;
    case Sequence::WidePrimary:
      for (char c : letters) {
        text += std::string(1, c);
        for (char d : letters) text += std::string(" ") + c + d;
        text += "\r\n";
      }
      break;
  }
  return text;
}

std::string ControlText(const std::string& sequenceFile, const Case& c, std::mt19937& random) {
  if (!c.keyLines.empty()) return "S " + sequenceFile + "\r\n" + c.keyLines;
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  int start;
  if (chance(50)) {
    start = 1 + static_cast<int>(random() % 10);
  } else if (chance(50)) {
    start = -1 - static_cast<int>(random() % 40);
  } else {
    start = 20 + static_cast<int>(random() % 40);
  }
  int length = 1 + static_cast<int>(random() % 255);
  std::string text = "S " + sequenceFile + "\r\nK " + std::to_string(start) + " " +
                     std::to_string(length) + "\r\n";
  if (chance(20)) text += "L =\r\n";
  if (chance(20)) text += "R <59>\r\n";
  if (chance(50)) text += "N\r\n";
  if (chance(30)) text += "A\r\n";
  return text;
}

std::string InputText(const Case& c, std::mt19937& random) {
  static const std::string characters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789  -'=;";
  auto chance = [&](int percent) { return static_cast<int>(random() % 1000) < percent * 10; };
  auto randomText = [&](int length, const std::string& from) {
    std::string text(length, ' ');
    for (char& ch : text) ch = from[random() % from.size()];
    return text;
  };
  std::string text;
  for (int i = 0; i < c.records; ++i) {
    std::string record;
    if (chance(8)) {
      record = randomText(1 + random() % 8, "0123456789");  // nothing weighs in modes 1, 4
    } else if (chance(4)) {
      record = "";
    } else if (chance(6)) {
      record = randomText(150 + random() % 106, characters.substr(0, 52));  // truncated keys
    } else if (c.overlongLines && chance(3)) {
      record = randomText(256 + random() % 300, characters);
    } else {
      record = randomText(1 + random() % c.longestShortRecord, characters);
    }
    // A bare line feed, never in the first record: its line end makes the file a DOS one.
    if (chance(1) && i > 0 && !record.empty()) record[random() % record.size()] = '\n';
    text += record + "\r\n";
  }
  if (c.seed % 2 == 1) text += "\x1A" "never read\r\n";
  return text;
}

// What one program run left.
struct Outcome {
  int exitCode = -1;
  std::string console;
  std::string report;
};

// Compiles `specification` and saves its table as an internal form file `table`.
void SaveTable(const std::string& specification, const std::string& table) {
  FakePlatform fake;
  CollatingEngine engine(fake.Get());
  int16_t lineNumber = 0;
  std::string lineText;
  ASSERT_EQ(engine.CompileSequence(specification, lineNumber, lineText), SequenceError::Ok);
  ASSERT_EQ(engine.SaveInternalForm(table), InternalFormSaveError::Ok);
}

Outcome RunProgramOn(bool sorter, const std::vector<std::string>& arguments, size_t heapSize,
                     bool notHeld = false) {
  const std::string variable(MemoryVariable);
  if (heapSize == 0) {
    if (notHeld) setenv(variable.c_str(), "0", 1);
    ProcessResult result = RunProcess(sorter ? QuordexPath : PrecalcPath, arguments);
    unsetenv(variable.c_str());
    return {result.exitCode, result.standardError, result.standardOutput};
  }
  FakePlatform fake(arguments, heapSize);
  if (notHeld) fake.machine.SetVariable(variable, "0");
  int code = fake.Run([&] { sorter ? RunQuordex(fake.Get()) : RunPrecalc(fake.Get()); });
  return {code, fake.ConsoleText(), fake.OutputText()};
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The pass lines and summary. precalc's follow its "Processing" line and end its
// console; quordex's follow its memory line and end before the merge's empty line,
// without its own lines about sorting and spilling.
std::vector<std::string> PassLines(const std::string& console, bool sorter) {
  std::vector<std::string> lines = SplitLines(console);
  const std::string first = sorter ? "System memory available: " : "Processing the file of records";
  auto from = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(first); });
  if (from == lines.end()) return {"(no pass loop)"};
  std::vector<std::string> kept;
  bool afterSpill = false;
  for (auto line = from + 1; line != lines.end(); ++line) {
    if (line->starts_with("Records written into the output file: ")) {
      if (!kept.empty() && kept.back().empty()) kept.pop_back();
      break;
    }
    bool spillRecord = afterSpill && line->starts_with("Record ");
    afterSpill = line->starts_with("Writing a temporary file for pass ");
    if (afterSpill || spillRecord || line->starts_with("Sorting the keys for pass ") ||
        line->starts_with("Key array scan")) {
      continue;
    }
    kept.push_back(*line);
  }
  return kept;
}

int64_t ReportValue(const std::string& report, const std::string& label) {
  for (const std::string& line : SplitLines(report)) {
    if (line.starts_with("      " + label)) return std::stoll(line.substr(62));
  }
  ADD_FAILURE() << "no row " << label << " in\n" << report;
  return -1;
}

int64_t MemoryFigure(const std::string& sorterConsole) {
  const std::string label = "System memory available: ";
  size_t at = sorterConsole.find(label);
  return at == std::string::npos ? -1 : std::stoll(sorterConsole.substr(at + label.size()));
}

// The bytes that the sorter spilled: the /KEYS entries of every pass but the last,
// which are the entries of all but the last `lastPassKeys` records in input order.
int64_t SpilledBytes(const std::string& keys, int64_t lastPassKeys) {
  std::vector<std::pair<uint32_t, int>> entries;  // location, size
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(keys.data());
  KeyEntry entry;
  for (size_t at = 0; DecodeKeyEntry(bytes + at, keys.size() - at, entry); at += entry.Size()) {
    entries.push_back({static_cast<uint32_t>(entry.Location), static_cast<int>(entry.Size())});
  }
  std::sort(entries.begin(), entries.end());
  int64_t spilled = 0;
  for (size_t i = 0; i + lastPassKeys < entries.size(); ++i) spilled += entries[i].second;
  return spilled;
}

// What the run files that carry text hold besides their entries: 12 bytes and the
// line of each spilled record, the /KEYS entries of all but the last `lastPassKeys`
// records in input order, read at its location in the DOS `input`.
int64_t SpilledCarriedBytes(const std::string& keys, int64_t lastPassKeys, const std::string& input) {
  std::vector<uint32_t> locations;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(keys.data());
  KeyEntry entry;
  for (size_t at = 0; DecodeKeyEntry(bytes + at, keys.size() - at, entry); at += entry.Size()) {
    locations.push_back(static_cast<uint32_t>(entry.Location));
  }
  std::sort(locations.begin(), locations.end());
  int64_t carried = 0;
  for (size_t i = 0; i + lastPassKeys < locations.size(); ++i) {
    carried += static_cast<int64_t>(CarriedPartHeader + input.find('\r', locations[i]) - locations[i]);
  }
  return carried;
}

// The console lines of a run that begin with `start`.
int64_t LinesStartingWith(const std::string& console, const std::string& start) {
  int64_t count = 0;
  for (const std::string& line : SplitLines(console)) count += line.starts_with(start) ? 1 : 0;
  return count;
}

int64_t LastPassKeys(const std::vector<std::string>& passLines) {
  int64_t keys = 0;
  for (const std::string& line : passLines) {
    if (line.starts_with("Records processed in pass ")) keys = std::stoll(line.substr(line.rfind(' ')));
  }
  return keys;
}

class Differential : public testing::TestWithParam<Case> {};

TEST_P(Differential, PrecalcPredictsQuordex) {
  Case c = GetParam();
  // A million records take minutes in slow builds; a quarter still needs 16 passes.
  if (SlowBuild && c.records >= 1000000) c.records /= 4;
  std::mt19937 random(c.seed);
  ScratchDirectory dir;
  ASSERT_EQ(mkdir((dir / "tmp").c_str(), 0700), 0);
  std::string sequence = dir.Write("order.seq", SequenceText(c.sequence, random));
  if (c.internalForm) {
    SaveTable(sequence, dir / "order.tbl");
    sequence = dir / "order.tbl";
  }
  std::string control = dir.Write("keys.ctl", ControlText(sequence, c, random));
  std::string input = dir.Write("records.txt", InputText(c, random));
  SCOPED_TRACE(ReadFile(control));

  Outcome estimate = RunProgramOn(false, {control, input}, c.heapSize, c.notHeld);
  Outcome text = RunProgramOn(true, {control, input, dir / "tmp", dir / "sorted.txt"}, c.heapSize, c.notHeld);
  Outcome keys = RunProgramOn(true, {control, input, dir / "tmp", dir / "sorted.key", "/KEYS"}, c.heapSize,
                              c.notHeld);
  ASSERT_EQ(estimate.exitCode, 0) << estimate.console;
  ASSERT_EQ(text.exitCode, 0) << text.console;
  ASSERT_EQ(keys.exitCode, 0) << keys.console;

  std::vector<std::string> passLines = PassLines(text.console, true);
  EXPECT_EQ(PassLines(estimate.console, false), passLines);
  EXPECT_EQ(PassLines(keys.console, true), passLines);
  EXPECT_EQ(ReportValue(estimate.report, "System memory available to QUORDEX"),
            MemoryFigure(text.console));
  const int64_t passes = LinesStartingWith(text.console, "Beginning pass ");
  if (c.passes > 0) {
    EXPECT_EQ(passes, c.passes);
  }
  EXPECT_EQ(ReportValue(estimate.report, "Number of passes"), passes);
  EXPECT_EQ(ReportValue(estimate.report, "Number of temporary files required"),
            LinesStartingWith(text.console, "Writing a temporary file for pass "));
  EXPECT_EQ(ReportValue(estimate.report, "Number of records"),
            static_cast<int64_t>(c.records));
  EXPECT_NE(estimate.report.find("      The entire input file can be sorted.\n"), std::string::npos);
  if (!c.overlongLines) {
    EXPECT_EQ(ReportValue(estimate.report, "Size of the output file"),
              static_cast<int64_t>(ReadFile(dir / "sorted.txt").size()));
    const std::string keyFile = ReadFile(dir / "sorted.key");
    const int64_t lastPassKeys = LastPassKeys(passLines);
    EXPECT_EQ(ReportValue(estimate.report, "Disk storage required for temporary files"),
              SpilledBytes(keyFile, lastPassKeys) +
                  (c.notHeld ? SpilledCarriedBytes(keyFile, lastPassKeys, ReadFile(input)) : 0));
  }
}

// quordex refuses /KEYS output of an input past the key file's limit from its size
// alone, and precalc says so for the same size: a small input whose size is reported as
// 2147483648 bytes is within the limit for both, one byte more is past it for both.
TEST(KeyFileLimit, PrecalcSaysWhatQuordexDoesAtTheLimit) {
  ScratchDirectory dir;
  dir.Write("order.seq", "a b c\r\n");
  dir.Write("words.ctl", "S " + (dir / "order.seq") + "\r\nK 1 10\r\n");
  const std::string input = dir.Write("words.txt", "c\r\na\r\nb\r\n");
  const std::string keysRefusal = "The file to be sorted is too large for /KEYS output";
  const std::string limitedVerdict = "      The entire input file can be sorted, but not with /KEYS";
  for (uint64_t size : {uint64_t{1} << 31, (uint64_t{1} << 31) + 1}) {
    SCOPED_TRACE(size);
    const bool past = size > (uint64_t{1} << 31);
    FakePlatform sorter({dir / "words.ctl", input, dir.Path(), dir / "sorted.key", "/KEYS"});
    sorter.machine.SetVariable(std::string(ThreadsVariable), "1");
    sorter.fileSystem.ReportSize(input, size);
    EXPECT_EQ(sorter.Run([&] { RunQuordex(sorter.Get()); }), past ? 1 : 0) << sorter.ConsoleText();
    EXPECT_EQ(sorter.ConsoleText().find(keysRefusal) != std::string::npos, past) << sorter.ConsoleText();
    EXPECT_EQ(PathExists(dir / "sorted.key"), !past);
    std::filesystem::remove(dir / "sorted.key");

    FakePlatform estimator({dir / "words.ctl", input});
    estimator.machine.SetVariable(std::string(ThreadsVariable), "1");
    estimator.fileSystem.ReportSize(input, size);
    EXPECT_EQ(estimator.Run([&] { RunPrecalc(estimator.Get()); }), 0) << estimator.ConsoleText();
    EXPECT_EQ(estimator.OutputText().starts_with(limitedVerdict), past) << estimator.OutputText();
  }
}

// Process runs use the full heap; in-process runs a heap of 90,000 bytes and more,
// which leaves the sorter some 20,000 bytes of key memory per pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, Differential,
    testing::Values(
        Case{"FoldedProcess", Sequence::Folded, 1, 3000, 30, false, 0, ""},
        Case{"AccentedProcess", Sequence::Accented, 2, 3000, 60, false, 0, ""},
        Case{"DigraphsProcess", Sequence::Digraphs, 3, 3000, 40, false, 0, ""},
        Case{"WidePrimaryProcess", Sequence::WidePrimary, 4, 3000, 40, false, 0, ""},
        Case{"OverlongLinesProcess", Sequence::Accented, 5, 2000, 40, true, 0, ""},
        Case{"TruncatedKeysProcess", Sequence::Accented, 7, 3000, 40, false, 0, "K 1 255\r\n"},
        Case{"TwoKeyArraysProcess", Sequence::Folded, 6, 20000, 12, false, 0, "K 1 8\r\n"},
        Case{"BeyondElevenPassesProcess", Sequence::Accented, 8, 190000, 6, false, 0,
             "K -4 3\r\nN\r\n"},
        Case{"TwoHundredThousandProcess", Sequence::Digraphs, 9, 200000, 20, false, 0, ""},
        Case{"MillionProcess", Sequence::Folded, 10, 1000000, 12, false, 0, "K 1 8\r\n"},
        // Every row against what quordex did, over sixty passes.
        Case{"SixtyPassesSmallHeap", Sequence::Accented, 18, 78000, 12, false, 90000,
             "K 1 8\r\n", false, 60},
        Case{"FoldedSmallHeap", Sequence::Folded, 11, 4000, 30, false, 90000, ""},
        Case{"AccentedSmallHeap", Sequence::Accented, 12, 6000, 60, false, 91234, ""},
        Case{"DigraphsSmallHeap", Sequence::Digraphs, 13, 3000, 40, false, 92000, ""},
        Case{"WidePrimarySmallHeap", Sequence::WidePrimary, 14, 3000, 80, false, 93000,
             "K 1 255\r\nA\r\n"},
        Case{"OverlongSmallHeap", Sequence::Folded, 15, 5000, 40, true, 90500, ""},
        Case{"ManyPassesSmallHeap", Sequence::Accented, 16, 30000, 20, false, 90000, ""},
        Case{"DiscardedSmallHeap", Sequence::Folded, 17, 8000, 30, false, 89000,
             "K 2 20\r\nL =\r\n"},
        Case{"LoadedTableProcess", Sequence::Digraphs, 21, 3000, 40, false, 0, "K 1 30\r\n", true},
        Case{"LoadedTableSmallHeap", Sequence::WidePrimary, 22, 3000, 40, false, 95000,
             "K -20 20\r\nN\r\n", true},
        // The road of an input not held, whose run files carry the records' text.
        Case{"NotHeldProcess", Sequence::Folded, 23, 20000, 40, false, 0, "K 1 8\r\n", false, 0, true},
        Case{"NotHeldSmallHeap", Sequence::Accented, 24, 30000, 20, false, 90000, "", false, 0, true},
        Case{"NotHeldDiscardedSmallHeap", Sequence::Folded, 25, 8000, 30, false, 89000, "K 2 20\r\nL =\r\n",
             false, 0, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qdx::test
