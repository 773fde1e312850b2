// The pass simulation in-process: statistics, pass division by budget and key cap, and
// its failures.
#include "estimator/simulation.h"

#include <cerrno>
#include <gtest/gtest.h>

#include "estimator/report.h"
#include "platform/task_pool.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_sweeps.h"
#include "tests/support/files.h"

namespace qdx {
namespace {

using test::AllocationFaults;
using test::DosText;
using test::ExpectHeapOverflowReport;
using test::ScopedAllocationFault;
using test::ScratchDirectory;

// Letters in their own order, nothing else weighs (mode 1).
const std::string Letters = "a b c d e f g h i j k l m n o p q r s t u v w x y z";

// One run of the simulation on `input` with a key field of columns 1-5.
struct Simulation {
  explicit Simulation(const std::string& input, bool keepKeyless = false, size_t heapSize = HeapSize)
      : fake({}, heapSize), engine(fake.Get()) {
    control.SequenceFileName = dir.Write("letters.seq", DosText({Letters}));
    control.KeyField.StartColumn = 1;
    control.KeyField.FieldLength = 5;
    control.KeepKeylessRecords = keepKeyless;
    settings.InputFileName = MakeUserFileName(dir.Write("in.txt", input));
    int16_t line = 0;
    std::string text;
    EXPECT_EQ(engine.CompileSequence(control.SequenceFileName, line, text), SequenceError::Ok);
  }
  int Run() {
    return fake.Run([&] { RunPassSimulation(fake.Get(), settings, control, engine, statistics); });
  }
  void SetThreads(unsigned threads) {
    fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
  }
  // The simulation and its report: the exit code.
  int RunWithReport() {
    return fake.Run([&] {
      RunPassSimulation(fake.Get(), settings, control, engine, statistics);
      WriteEstimateReport(fake.Get(), settings, statistics);
    });
  }
  // The exit code, the console and the report.
  std::string Shown(int exit) const {
    return std::to_string(exit) + "\n" + fake.ConsoleText() + fake.OutputText();
  }
  std::string RunAndReport() { return Shown(RunWithReport()); }

  // Members are constructed in this order, and it matters: the engine is built from the fake's
  // platform, so `fake` has to stay above `engine`.
  ScratchDirectory dir;
  FakePlatform fake;
  CollatingEngine engine;
  ControlSettings control;
  EstimatorSettings settings;
  EstimatorStatistics statistics;
};

// Keys of 5, 3 and 2 bytes; "12345" weighs nothing and the empty line has no field.
const std::string MixedInput = DosText({"hello world", "abc", "12345", "", "zz"});

// Two of the five records give no key and are dropped. The key bytes are 5 + 3 + 2 = 10, and each
// kept key costs 5 bytes more, hence 10 + 3 x 5 = 25 for the pass.
TEST(PassSimulation, KeylessRecordsDiscarded) {
  Simulation run(MixedInput);
  ASSERT_EQ(run.Run(), 0) << run.fake.ConsoleText();
  const EstimatorStatistics& s = run.statistics;
  EXPECT_EQ(s.Totals.RecordsRead, 5);
  EXPECT_EQ(s.RecordsKept, 3);
  EXPECT_EQ(s.NullKeyRecords, 2);
  EXPECT_EQ(s.Totals.RecordsDiscarded, 2);
  EXPECT_EQ(s.Totals.KeysTruncated, 0);
  // Lengths of every record, but totals of kept ones only.
  EXPECT_EQ(s.MinRecordLength, 0);
  EXPECT_EQ(s.MaxRecordLength, 11);
  // Only the kept records count here: 11 + 3 + 2 = 16.
  EXPECT_EQ(s.TotalRecordLength, 16);
  EXPECT_EQ(s.MinKeyLength, 2);
  EXPECT_EQ(s.MaxKeyLength, 5);
  EXPECT_EQ(s.TotalKeyLength, 10);
  EXPECT_EQ(s.Totals.PassNumber, 1);
  EXPECT_EQ(s.KeysInPass, 3);
  // Passes are numbered from 1, and their byte counts are read at the same index.
  EXPECT_EQ(s.PassBytes[1], 25);
  EXPECT_EQ(s.SorterMemory, static_cast<int32_t>(HeapSize) - SorterMemoryReserve);
  EXPECT_FALSE(s.LocationLimitPassed);
  EXPECT_EQ(run.fake.ConsoleText(),
            "\n"
            "Processing the file of records to be sorted ...\n"
            "\n"
            "Beginning pass 1 ...\n"
            "Record 5\n"
            "Records processed in pass 1: 3\n"
            "\n"
            "The entire file to be sorted has been processed.\n"
            "Total number of records: 5\n"
            "Records discarded because they lack keys: 2\n");
}

// With keyless records kept, both still count as null keys but none as discarded. They add no key
// bytes, only the 5 bytes of an entry: 10 + 5 x 5 = 35. Their lengths now join the total, 16 + 5 +
// 0 = 21.
TEST(PassSimulation, KeylessRecordsKeptCostFiveBytes) {
  Simulation run(MixedInput, true);
  ASSERT_EQ(run.Run(), 0) << run.fake.ConsoleText();
  const EstimatorStatistics& s = run.statistics;
  EXPECT_EQ(s.RecordsKept, 5);
  EXPECT_EQ(s.NullKeyRecords, 2);
  EXPECT_EQ(s.Totals.RecordsDiscarded, 0);
  EXPECT_EQ(s.TotalRecordLength, 21);
  EXPECT_EQ(s.MinKeyLength, 0);
  EXPECT_EQ(s.TotalKeyLength, 10);
  EXPECT_EQ(s.PassBytes[1], 35);
}

TEST(PassSimulation, EmptyInputRunsNoPass) {
  // The second input starts with 1A hex, the DOS end-of-file mark, so the text after it must not
  // be read. The literal is split because "\x1Aabc" would take a, b and c as further hex digits.
  for (const std::string& input : {std::string(), std::string("\x1A" "abc\r\n")}) {
    Simulation run(input);
    ASSERT_EQ(run.Run(), 0);
    EXPECT_EQ(run.statistics.Totals.PassNumber, 0);
    EXPECT_EQ(run.statistics.Totals.RecordsRead, 0);
    EXPECT_EQ(run.fake.ConsoleText(),
              "\n"
              "Processing the file of records to be sorted ...\n"
              "\n"
              "The entire file to be sorted has been processed.\n"
              "Total number of records: 0\n");
  }
}

std::string Records(int count, const std::string& record) {
  std::string text;
  for (int i = 0; i < count; ++i) text += record + "\r\n";
  return text;
}

// After four keys 260 bytes are left, which is not below 260, so a fifth is still read; then the
// pass ends. Twelve records thus divide into 5, 5 and 2.
TEST(PassSimulation, SmallBudgetEndsEachPassBelowTheLargestEntry) {
  // 300 bytes per pass and 10 bytes per key: the 5th key leaves 250 < 260.
  Simulation run(Records(12, "abcde"), false, SorterMemoryReserve + 300);
  // Measured after the constructor, so memory taken while compiling the sequence does not count
  // against the simulation.
  size_t freeBefore = run.fake.heap.FreeMemory();
  ASSERT_EQ(run.Run(), 0) << run.fake.ConsoleText();
  EXPECT_EQ(run.fake.heap.FreeMemory(), freeBefore) << "the simulation takes nothing from the heap";
  const EstimatorStatistics& s = run.statistics;
  EXPECT_EQ(s.SorterMemory, 300);
  EXPECT_EQ(s.Totals.PassNumber, 3);
  EXPECT_EQ(s.PassBytes[1], 50);
  EXPECT_EQ(s.PassBytes[2], 50);
  EXPECT_EQ(s.PassBytes[3], 20);
  EXPECT_EQ(s.KeysInPass, 2);
  EXPECT_EQ(s.RecordsKept, 12);
}

TEST(PassSimulation, NegativeBudgetReadsOneRecordPerPassToTheEnd) {
  // A heap below the sorter's reserve still holds the compiler's reservation. The
  // passes go on past the eleventh until the input ends.
  Simulation run(Records(15, "abcde"), false, NodeReservationSize + 100);
  ASSERT_EQ(run.Run(), 0) << run.fake.ConsoleText();
  const EstimatorStatistics& s = run.statistics;
  // The cast comes before the subtraction, so that the expected budget is a signed, negative
  // number.
  EXPECT_EQ(s.SorterMemory, static_cast<int32_t>(NodeReservationSize + 100) - SorterMemoryReserve);
  EXPECT_EQ(s.Totals.PassNumber, 15);
  EXPECT_EQ(s.Totals.RecordsRead, 15);
  EXPECT_EQ(s.KeysInPass, 1);
  // Fifteen passes and the element at index 0, which belongs to no pass.
  EXPECT_EQ(s.PassBytes.size(), 16u);
  const std::string& console = run.fake.ConsoleText();
  EXPECT_NE(console.find("Beginning pass 15 ...\nRecord 15\nRecords processed in pass 15: 1\n\n"
                         "The entire file to be sorted has been processed.\n"
                         "Total number of records: 15\n"),
            std::string::npos)
      << console;
}

// The three keyless records at the front each use up a pass of their own with nothing stored, so 3
// + 20 records make 23 passes.
TEST(PassSimulation, NegativeBudgetEndsAPassAfterADiscardedRecordToo) {
  // The budget is tested after every record read, kept or not.
  std::string input = DosText({"12345", "", "12345"}) + Records(20, "abcde");
  Simulation run(input, false, NodeReservationSize + 100);
  ASSERT_EQ(run.Run(), 0) << run.fake.ConsoleText();
  EXPECT_EQ(run.statistics.Totals.PassNumber, 23);
  EXPECT_EQ(run.statistics.Totals.RecordsRead, 23);
  EXPECT_EQ(run.statistics.Totals.RecordsDiscarded, 3);
  EXPECT_EQ(run.statistics.RecordsKept, 20);
  EXPECT_NE(run.fake.ConsoleText().find("Beginning pass 1 ...\nRecord 1\nRecords processed in pass 1: 0\n"),
            std::string::npos)
      << run.fake.ConsoleText();
}

// One record more than the cap leaves a single key for the second pass. Each entry costs 2 + 5 = 7
// bytes.
TEST(PassSimulation, KeyCapSplitsAfter16383Keys) {
  Simulation run(Records(MaxKeysPerPass + 1, "ab"));
  ASSERT_EQ(run.Run(), 0);
  EXPECT_EQ(run.statistics.Totals.PassNumber, 2);
  EXPECT_EQ(run.statistics.PassBytes[1], MaxKeysPerPass * 7);
  EXPECT_EQ(run.statistics.KeysInPass, 1);
}

// A file that cannot be opened ends with code 1 and a plain message, before any pass begins.
// Errors while reading or closing end with the system's error number and a runtime error message.
// Faults are registered under the typed name, while the message shows the display form.
TEST(PassSimulation, InputFileFaults) {
  {
    Simulation run(MixedInput);
    run.fake.fileSystem.FailOpen(run.settings.InputFileName.Typed, EACCES);
    EXPECT_EQ(run.Run(), 1);
    EXPECT_EQ(run.fake.ConsoleText(), "\nProcessing the file of records to be sorted ...\n"
                                      "Unable to open file " + run.settings.InputFileName.Shown + ".\n");
  }
  {
    Simulation run(MixedInput);
    run.fake.fileSystem.FailReadAfter(run.settings.InputFileName.Typed, 4, EIO);
    EXPECT_EQ(run.Run(), EIO);
    EXPECT_NE(run.fake.ConsoleText().find("\nRuntime error " + std::to_string(EIO) +
                                          " at RunPassSimulation.\n"),
              std::string::npos)
        << run.fake.ConsoleText();
  }
  {
    Simulation run(MixedInput);
    // Here all the records can be read and only the close fails; the run must still end as an
    // error.
    run.fake.fileSystem.FailClose(run.settings.InputFileName.Typed, EIO);
    EXPECT_EQ(run.Run(), EIO);
    EXPECT_TRUE(run.fake.ConsoleText().ends_with("Runtime error " + std::to_string(EIO) +
                                                 " at RunPassSimulation.\n"))
        << run.fake.ConsoleText();
  }
}

// 30,000 records in several chunks of the scan and in 25 passes of over 997 records, the
// counter's rewrites on a terminal.
std::string ManyPassesInput() {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += std::string("abcde").substr(0, 1 + i % 5) + "\r\n";
  return text;
}
constexpr size_t ManyPassesHeap = SorterMemoryReserve + 12000;

// On a terminal the record counter of the chunked passes is rewritten at the records
// where that of one thread is: the console is the same bytes with every thread count.
TEST(PassSimulation, ATerminalShowsTheSameConsoleWithEveryThreadCount) {
  const std::string input = ManyPassesInput();
  std::vector<std::string> shown;
  for (unsigned threads : {1u, 2u, 4u, 16u}) {
    Simulation run(input, false, ManyPassesHeap);
    run.SetThreads(threads);
    StringSink terminal(true);
    Console console(terminal);
    FakePlatform& f = run.fake;
    Platform platform{console, f.output,  f.keyboard,   f.fileSystem, f.clock,
                      f.heap,  f.machine, f.interrupts, f.pool,       {}};
    EXPECT_EQ(0, RunProgram(console, [&] {
      RunPassSimulation(platform, run.settings, run.control, run.engine, run.statistics);
    }));
    EXPECT_EQ(threads > 1, f.fileSystem.PositionedReads(run.settings.InputFileName.Typed) > 0);
    shown.push_back(terminal.Text());
  }
  EXPECT_NE(std::string::npos, shown[0].find("\rRecord 998\x1b[K")) << shown[0];
  for (const std::string& text : shown) EXPECT_TRUE(shown[0] == text) << text;
}

// The system refuses a thread at its first start, or at any later one: the estimate is
// made on the threads there are, down to this one alone, and is that of one thread.
TEST(PassSimulation, ThreadsRefusedAtAnyStartGiveTheEstimateOfOneThread) {
  const std::string input = ManyPassesInput();
  Simulation single(input, false, ManyPassesHeap);
  single.SetThreads(1);
  const std::string expected = single.RunAndReport();
  ASSERT_TRUE(expected.starts_with("0\n")) << expected;
  Simulation normal(input, false, ManyPassesHeap);
  normal.SetThreads(4);
  ASSERT_EQ(expected, normal.RunAndReport());
  const uint64_t starts = normal.fake.threadStarter.Asked();
  ASSERT_GT(starts, 0u);
  for (uint64_t refused = 0; refused <= starts; ++refused) {
    Simulation run(input, false, ManyPassesHeap);
    run.SetThreads(4);
    run.fake.threadStarter.RefuseFrom(refused);
    EXPECT_EQ(expected, run.RunAndReport()) << "refused from start " << refused;
  }
}

// Memory refused at any allocation of the simulation over chunks scanned on four
// threads: the input is read again line by line, and the estimate is that of one
// thread; or, refused outside the scan, the heap overflow report. Never an abort.
TEST(PassSimulation, MemoryRefusedAnywhereGivesTheEstimateOrTheReport) {
  if (!AllocationFaults::InPlace()) GTEST_SKIP() << "no allocation can be refused in this build";
  const std::string input = ManyPassesInput().substr(0, 150000);
  Simulation single(input, false, ManyPassesHeap);
  single.SetThreads(1);
  const std::string expected = single.RunAndReport();
  ASSERT_TRUE(expected.starts_with("0\n")) << expected;
  int refusals = 0, estimates = 0;
  for (uint64_t failing = 0;; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    Simulation run(input, false, ManyPassesHeap);
    run.SetThreads(4);
    int exit = 0;
    bool refused = false;
    {
      ScopedAllocationFault fault(failing);
      exit = run.RunWithReport();
      refused = AllocationFaults::Refused();
    }
    const std::string shown = run.Shown(exit);
    if (!refused) break;
    ++refusals;
    if (shown.starts_with("0\n")) {
      ++estimates;
      EXPECT_EQ(expected, shown);
    } else {
      EXPECT_TRUE(shown.starts_with("203\n")) << shown;
      ExpectHeapOverflowReport(run.fake.ConsoleText());
    }
    ASSERT_LT(failing, 100000u);
  }
  EXPECT_GT(estimates, 10);
  EXPECT_GT(refusals, estimates);
}

}  // namespace
}  // namespace qdx
