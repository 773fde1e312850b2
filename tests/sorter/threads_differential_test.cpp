// The sorter with 1, 2, 4 and 16 threads: for seeded random inputs, sequences and
// control files, every thread count gives the console text, the run files, the output
// and the /KEYS output of the single-threaded run, byte for byte; failures injected in
// a pass or in the merge are reported alike and leave the same files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "estimator/report.h"
#include "estimator/simulation.h"
#include "platform/task_pool.h"
#include "sorter/output_file.h"
#include "tests/sorter/sort_bench.h"
#include "tests/support/allocation_faults.h"

namespace qdx::test {
namespace {

const unsigned ThreadCounts[] = {1, 2, 4, 16};

// A sequence of single characters and digraphs in a random order, some folded at the
// first level, some ignored.
std::vector<std::string> RandomSequence(std::mt19937& random) {
  std::string pool = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789-'";
  std::shuffle(pool.begin(), pool.end(), random);
  std::vector<std::string> lines;
  size_t next = 0;
  const size_t used = 6 + random() % (pool.size() - 6);
  while (next < used) {
    std::string element(1, pool[next++]);
    if (random() % 5 == 0) element += 'h';  // a digraph
    int choice = static_cast<int>(random() % 5);
    if (choice == 0 && next < used) {
      lines.push_back(element + " { " + std::string(1, pool[next++]) + " }");
    } else if (choice == 1 && next < used) {
      lines.push_back("<nil> [ " + element + " ]");
    } else {
      lines.push_back(element);
    }
  }
  return lines;
}

// One record: mostly short names drawn from few letters (heavy duplicates), some over
// 255 characters, some with no character that weighs, some with a bare line feed or a
// carriage return of their own in a DOS file (a Unix file's come with the job).
std::string RandomRecord(std::mt19937& random, bool unix) {
  static const std::string letters = "aabbcchhdexyz01-' ";
  size_t length = random() % 12 == 0 ? 250 + random() % 60 : random() % 7;
  std::string record;
  for (size_t i = 0; i < length; ++i) record += letters[random() % letters.size()];
  if (random() % 15 == 0) record = "~~~";  // no key
  if (!unix && random() % 20 == 0) record.insert(record.size() / 2, "\n");
  if (!unix && random() % 30 == 0) record.insert(record.size() / 2, "\r");
  return record;
}

struct Job {
  std::vector<std::string> sequence;
  // The input is not held in memory, and its chunks are of this many bytes (0: as the
  // program's).
  bool notHeld = false;
  size_t chunkBytes = 0;
  KeyFieldSpec field;
  bool keepKeyless = false, reverse = false;
  size_t keyMemory = 0;
  std::string input;
  // The merge is shared among threads however small it is; else only from the size
  // at which the program shares it.
  bool shareSmallMerges = true;
};

Job RandomJob(std::mt19937& random) {
  static const size_t keyMemories[] = {260, 300, 700, 2600, 40000, 4000000};
  static const int16_t starts[] = {1, 1, 2, 3, -1, -4};
  Job job;
  job.sequence = RandomSequence(random);
  job.field.StartColumn = starts[random() % std::size(starts)];
  job.field.FieldLength = static_cast<int16_t>(1 + random() % (job.field.StartColumn > 0 ? 255 : 4));
  job.keepKeyless = random() % 2 == 0;
  job.reverse = random() % 4 == 0;
  job.keyMemory = keyMemories[random() % std::size(keyMemories)];
  const bool unix = random() % 4 == 0;
  const size_t records = random() % 3 == 0 ? random() % 20 : random() % 3000;
  for (size_t i = 0; i < records; ++i) job.input += RandomRecord(random, unix) + (unix ? "\n" : "\r\n");
  if (!job.input.empty() && random() % 4 == 0) job.input.pop_back();  // a cut line end
  if (random() % 8 == 0) job.input.insert(job.input.size() / 2, "\x1A");
  // A Unix input's carriage returns are characters of their records, a CR LF line among
  // them: a few past the first line end, drawn apart so that the other jobs stay as
  // they were.
  const size_t firstLineEnd = job.input.find('\n');
  if (unix && firstLineEnd != std::string::npos && firstLineEnd + 1 < job.input.size()) {
    std::mt19937 stray(static_cast<uint32_t>(job.input.size()));
    for (int i = 0; i < 3; ++i) {
      job.input.insert(firstLineEnd + 1 + stray() % (job.input.size() - firstLineEnd - 1), "\r");
    }
  }
  return job;
}

// What one run showed and left.
struct SortRun {
  int processExit = 0, mergeExit = 0;
  std::string processConsole, mergeConsole, output;
  std::vector<std::string> runFiles;  // QDXSPILL.1, .2, ... as the passes left them
  // The files in the directory by name after the merge, and once the files the run
  // made are removed as the program's end removes them. A temporary output's name
  // is shown without its process and serial number.
  std::multimap<std::string, std::string> filesAfterMerge, filesAtEnd;
  bool shared = false;  // the merge read a run file by position, as only threads do
  bool inputReadByPosition = false;  // by the passes
};

std::vector<std::string> RunFiles(const SortBench& bench) {
  std::vector<std::string> files;
  for (int pass = 1; PathExists(bench.RunFile(pass)); ++pass) files.push_back(bench.RunFileEntries(pass));
  return files;
}

void Prepare(SortBench& bench, const Job& job, unsigned threads) {
  bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
  bench.LimitKeyMemory(job.keyMemory);
  bench.control.KeyField = job.field;
  bench.control.KeepKeylessRecords = job.keepKeyless;
  bench.control.ReverseKeys = job.reverse;
  bench.SetInput(job.input);
  if (job.notHeld) bench.settings.LargestHeldInput = 0;
  if (job.chunkBytes != 0) bench.settings.ScanChunkBytes = job.chunkBytes;
  if (job.shareSmallMerges) {
    bench.settings.SmallestSharedMerge = 0;
    bench.settings.PartEntriesPerSource = 1;
  }
}

std::multimap<std::string, std::string> FilesIn(const SortBench& bench) {
  static const std::regex temporaryOutput(R"(\.QDXOUT\.[0-9]+\.[0-9]+$)");
  std::multimap<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(bench.directory.Path())) {
    std::string name = std::regex_replace(entry.path().filename().string(), temporaryOutput, ".QDXOUT");
    files.emplace(name, ReadFile(entry.path().string()));
  }
  return files;
}

// Faults set between the passes and the merge, on the bench's platform.
using MergeFault = std::function<void(SortBench&)>;

// The merge as the program makes it: into an output under a temporary name beside
// the output file, which a failed shared merge throws away and writes again, and, at
// the end however it came, the run's files removed.
void MergeAsTheProgram(SortBench& bench, SortRun& run, const MergeFault& fault) {
  if (fault) fault(bench);
  ASSERT_EQ(0, CreateOutputFile(bench.fake.fileSystem, bench.settings));
  bench.fake.consoleSink.Clear();
  run.mergeExit = bench.fake.Run([&] { MergeAndWrite(bench.fake.Get(), bench.settings, bench.state); });
  // Each bench has a temporary directory of its own.
  run.mergeConsole = bench.Console();
  const std::string& directory = bench.settings.TempDirectory.Shown;
  for (size_t at; (at = run.mergeConsole.find(directory)) != std::string::npos;) {
    run.mergeConsole.replace(at, directory.size(), "TEMP/");
  }
  // The runs merged last are the passes' or, after merges in levels, intermediate ones.
  for (int run_ = 1; run_ <= bench.state.RunCount(); ++run_) {
    const std::string merged = bench.directory / ("QDXMERGE." + std::to_string(run_));
    run.shared = run.shared || bench.fake.fileSystem.PositionedReads(bench.RunFile(run_)) > 0 ||
                 bench.fake.fileSystem.PositionedReads(merged) > 0;
  }
  run.filesAfterMerge = FilesIn(bench);
  if (bench.settings.OutputFile) (void)bench.settings.OutputFile->Close();
  bench.settings.Created->RemoveAll(bench.fake.fileSystem);
  run.filesAtEnd = FilesIn(bench);
  run.output = ReadFile(bench.settings.OutputFileName.Typed);
}

// `before` is set on the fresh bench before anything runs (a refused thread start).
SortRun SortJob(const Job& job, unsigned threads, bool keys, const MergeFault& fault = nullptr,
                const MergeFault& before = nullptr) {
  SortBench bench(HeapSize, job.sequence);
  if (before) before(bench);
  Prepare(bench, job, threads);
  bench.settings.KeysOutput = keys;
  SortRun run;
  run.processExit = bench.ProcessInput();
  run.processConsole = bench.Console();
  run.runFiles = RunFiles(bench);
  run.inputReadByPosition = bench.fake.fileSystem.PositionedReads(bench.InputName()) > 0;
  if (run.processExit != 0) return run;
  MergeAsTheProgram(bench, run, fault);
  return run;
}

void ExpectSameRun(const SortRun& expected, const SortRun& actual) {
  EXPECT_EQ(expected.processExit, actual.processExit);
  EXPECT_EQ(expected.processConsole, actual.processConsole);
  EXPECT_TRUE(expected.runFiles == actual.runFiles) << "run files differ";
  EXPECT_EQ(expected.mergeExit, actual.mergeExit);
  EXPECT_EQ(expected.mergeConsole, actual.mergeConsole);
  EXPECT_TRUE(expected.output == actual.output) << "outputs differ";
  EXPECT_TRUE(expected.filesAfterMerge == actual.filesAfterMerge) << "the merge left other files";
  EXPECT_TRUE(expected.filesAtEnd == actual.filesAtEnd) << "the run's end left other files";
}

TEST(ThreadsDifferential, EveryThreadCountGivesTheSingleThreadedRun) {
  std::mt19937 random(1313);
  int sharedMerges = 0, mergesOfRuns = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Job job = RandomJob(random);
    for (bool keys : {false, true}) {
      const SortRun single = SortJob(job, 1, keys);
      ASSERT_EQ(0, single.processExit) << single.processConsole;
      ASSERT_EQ(0, single.mergeExit) << single.mergeConsole;
      EXPECT_FALSE(single.shared);
      for (unsigned threads : ThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads" + (keys ? ", /KEYS" : ""));
        const SortRun run = SortJob(job, threads, keys);
        ExpectSameRun(single, run);
        if (threads > 1 && !single.runFiles.empty()) {
          ++mergesOfRuns;
          sharedMerges += run.shared;
        }
      }
    }
  }
  // Most merges of run files are shared: those left are merges into levels, whose runs
  // hold one entry each, too small to cut.
  EXPECT_GE(2 * sharedMerges, mergesOfRuns) << sharedMerges << " of " << mergesOfRuns;
}

// An input that is not held in memory, read by position in chunks (some cut within a
// line end or a record), gives the run of the input held, with every thread count.
TEST(ThreadsDifferential, AnInputNotHeldGivesTheHeldRun) {
  std::mt19937 random(2020);
  const size_t chunkSizes[] = {3, 64, 1000, 0, 7};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Job job = RandomJob(random);
    for (bool keys : {false, true}) {
      const SortRun held = SortJob(job, 1, keys);
      ASSERT_EQ(0, held.processExit) << held.processConsole;
      Job notHeld = job;
      notHeld.notHeld = true;
      notHeld.chunkBytes = chunkSizes[static_cast<size_t>(round) % std::size(chunkSizes)];
      // Under a budget large enough for it, the merge of runs that carry text holds
      // larger buffers and parts: the budget raised after passes that did not hold the
      // input takes that road.
      const MergeFault largeBudget = [](SortBench& bench) { bench.settings.LargestHeldInput = uint64_t{1} << 30; };
      for (unsigned threads : ThreadCounts) {
        for (bool roomy : {false, true}) {
          SCOPED_TRACE(std::to_string(threads) + " threads" + (keys ? ", /KEYS" : "") +
                       (roomy ? ", large budget" : ""));
          const SortRun run = SortJob(notHeld, threads, keys, roomy ? largeBudget : nullptr);
          ExpectSameRun(held, run);
          if (threads > 1 && !job.input.empty()) {
            EXPECT_TRUE(run.inputReadByPosition);
          }
        }
      }
    }
  }
}

// Inputs of more passes than threads, of exactly one full pass and of one key more,
// merged as the program merges: only the last is large enough to share, and its run.
TEST(ThreadsDifferential, PassBoundariesFallAlike) {
  std::vector<Job> jobs(3);
  for (size_t i = 0; i < 40; ++i) jobs[0].input += std::string(1, static_cast<char>('a' + i % 26)) + "\r\n";
  jobs[0].keyMemory = 260;  // one record a pass: 40 passes
  for (size_t i = 0; i < MaxKeysPerPass; ++i) jobs[1].input += std::to_string(i % 977) + "\r\n";
  jobs[2].input = jobs[1].input + "7\r\n";
  jobs[1].keyMemory = jobs[2].keyMemory = 4000000;
  for (Job& job : jobs) {
    job.sequence = IdentitySequence();
    job.field = {};
    job.field.StartColumn = 1;
    job.field.FieldLength = 255;
    job.shareSmallMerges = false;
    const SortRun single = SortJob(job, 1, false);
    for (unsigned threads : ThreadCounts) {
      const SortRun run = SortJob(job, threads, false);
      ExpectSameRun(single, run);
      EXPECT_EQ(threads > 1 && &job == &jobs[2], run.shared);
      Job notHeld = job;
      notHeld.notHeld = true;
      ExpectSameRun(single, SortJob(notHeld, threads, false));
    }
  }
}

TEST(ThreadsDifferential, DiskFullOnTheThirdRunFileIsReportedAlike) {
  Job job;
  job.sequence = IdentitySequence();
  job.field.StartColumn = 1;
  job.field.FieldLength = 255;
  job.keyMemory = 600;
  for (int i = 0; i < 200; ++i) job.input += "record " + std::to_string(i * 7919 % 1000) + "\r\n";
  std::vector<SortRun> runs;
  for (unsigned threads : ThreadCounts) {
    SortBench bench(HeapSize, job.sequence);
    Prepare(bench, job, threads);
    bench.fake.fileSystem.DiskFullAfter(bench.RunFile(3), 40);
    SortRun run;
    run.processExit = bench.ProcessInput();
    run.processConsole = bench.Console();
    run.runFiles = RunFiles(bench);
    runs.push_back(run);
  }
  EXPECT_EQ(1, runs[0].processExit);
  EXPECT_TRUE(runs[0].processConsole.ends_with("\nThe disk for temporary files is full.\n"))
      << runs[0].processConsole;
  EXPECT_EQ(3u, runs[0].runFiles.size());
  for (const SortRun& run : runs) ExpectSameRun(runs[0], run);
}

TEST(ThreadsDifferential, LocationLimitInPassFiveIsReportedAlike) {
  // One record a pass; the fifth pass meets a line of NUL bytes (no key, discarded)
  // that reaches past 2 GiB, so the record after it cannot be stored in a /KEYS entry.
  std::vector<SortRun> runs;
  for (unsigned threads : ThreadCounts) {
    SortBench bench;
    bench.settings.KeysOutput = true;
    bench.fake.machine.SetVariable(std::string(ThreadsVariable), std::to_string(threads));
    bench.LimitKeyMemory(260);
    {
      std::ofstream input(bench.InputName(), std::ios::binary);
      input << "d\r\nc\r\nb\r\na\r\n";
      input.seekp(static_cast<std::streamoff>(2147483648ull));
      input << "\r\ne\r\nf\r\n";
    }
    struct stat info;
    ASSERT_EQ(0, stat(bench.InputName().c_str(), &info));
    if (static_cast<uint64_t>(info.st_blocks) * 512 > (1ull << 30)) GTEST_SKIP() << "no sparse files here";
    SortRun run;
    run.processExit = bench.ProcessInput();
    run.processConsole = bench.Console();
    run.runFiles = RunFiles(bench);
    runs.push_back(run);
  }
  EXPECT_EQ(1, runs[0].processExit);
  EXPECT_TRUE(runs[0].processConsole.ends_with(
      "Beginning pass 5 ...\n"
      "Record 6\n"
      "The file to be sorted is too large: a record begins at byte 2147483650,\n"
      "beyond the largest record location, 2147483647.\n"))
      << runs[0].processConsole;
  EXPECT_EQ(4u, runs[0].runFiles.size());
  for (const SortRun& run : runs) ExpectSameRun(runs[0], run);
}

// 30,000 short lines in many passes, and the places where reading them fails: at the
// start, in the first block, past it and near the end.
Job ReadFailureJob() {
  Job job;
  job.sequence = IdentitySequence();
  job.field.StartColumn = 1;
  job.field.FieldLength = 255;
  job.keyMemory = 3000;
  for (int i = 0; i < 30000; ++i) job.input += "line " + std::to_string(i * 7919 % 10007) + "\r\n";
  return job;
}
const uint64_t ReadFailures[] = {0, 1000, 70000, 200000};

TEST(ThreadsDifferential, AFailedReadIsReportedAtTheSameRecord) {
  const Job job = ReadFailureJob();
  for (uint64_t failAfter : ReadFailures) {
    std::vector<SortRun> runs;
    for (unsigned threads : ThreadCounts) {
      SortBench bench(HeapSize, job.sequence);
      Prepare(bench, job, threads);
      bench.settings.LargestHeldInput = 0;
      bench.fake.fileSystem.FailReadAfter(bench.InputName(), failAfter, EIO);
      SortRun run;
      run.processExit = bench.ProcessInput();
      run.processConsole = bench.Console();
      run.runFiles = RunFiles(bench);
      runs.push_back(run);
    }
    EXPECT_EQ(EIO, runs[0].processExit) << failAfter;
    for (const SortRun& run : runs) ExpectSameRun(runs[0], run);
  }
}

// With few files open at once the runs are first merged in levels into intermediate
// files, which are sampled as they are written, so the last merge is shared still.
TEST(ThreadsDifferential, MergesInLevelsAreSharedAlike) {
  std::mt19937 random(5);
  Job job;
  job.sequence = IdentitySequence();
  job.field.StartColumn = 1;
  job.field.FieldLength = 6;
  job.keyMemory = 260 + 12 * 11 - 1;  // about a dozen entries a pass
  for (int i = 0; i < 2000; ++i) {
    std::string record(1 + random() % 4, 'a');
    for (char& c : record) c = "abc"[random() % 3];
    job.input += record + "-" + std::to_string(i) + "\r\n";
  }
  const MergeFault fewFiles = [](SortBench& b) { b.fake.fileSystem.LimitHandles(2 + 4); };
  for (bool keys : {false, true}) {
    const SortRun single = SortJob(job, 1, keys, fewFiles);
    ASSERT_EQ(0, single.mergeExit) << single.mergeConsole;
    ASSERT_NE(std::string::npos, single.mergeConsole.find("QDXMERGE.1 ...\n"));
    for (unsigned threads : ThreadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (keys ? ", /KEYS" : ""));
      const SortRun run = SortJob(job, threads, keys, fewFiles);
      ExpectSameRun(single, run);
      EXPECT_EQ(threads > 1, run.shared);
      Job notHeld = job;
      notHeld.notHeld = true;
      const SortRun carried = SortJob(notHeld, threads, keys, fewFiles);
      ExpectSameRun(single, carried);
      EXPECT_EQ(threads > 1, carried.shared);
    }
  }
}

// Eight runs and the last pass, 6000 records of about 57 bytes: an output larger than
// one chunk of the writer, in parts of every run.
Job MergeFaultJob() {
  Job job;
  job.sequence = IdentitySequence();
  job.field.StartColumn = 1;
  job.field.FieldLength = 255;
  job.keyMemory = 40000;
  for (int i = 0; i < 6000; ++i) {
    job.input += "record " + std::to_string(i * 7919 % 6007) + std::string(40, static_cast<char>('x' + i % 3)) + "\r\n";
  }
  return job;
}

void CutFile(const std::string& name, uint64_t cut) {
  const uint64_t size = std::filesystem::file_size(name);
  std::filesystem::resize_file(name, cut > size ? 0 : size - cut);
}

// A failure in the shared merge is met where one thread meets it and reported as one
// thread reports it: the same messages, the same count of records written, the same
// exit code and the same files left. The runs are read as the single merge reads
// them, so a run that fails at its first reads fails before any part is merged.
TEST(ThreadsDifferential, FailuresInTheMergeAreReportedAsByOneThread) {
  const Job job = MergeFaultJob();
  auto output = [](SortBench& b) { return b.settings.OutputFileName.Typed; };
  struct Case {
    std::string name;
    bool keys;
    MergeFault fault;
    bool shared;  // the shared merge is begun before the failure
  };
  const std::vector<Case> cases = {
      {"a run file cut by a byte", false, [](SortBench& b) { CutFile(b.RunFile(3), 1); }, false},
      {"a run file cut in half", true,
       [](SortBench& b) { CutFile(b.RunFile(2), std::filesystem::file_size(b.RunFile(2)) / 2); }, false},
      {"a run file emptied", false, [](SortBench& b) { CutFile(b.RunFile(5), UINT64_MAX); }, false},
      {"reading a run file fails at once", false,
       [](SortBench& b) { b.fake.fileSystem.FailReadAfter(b.RunFile(2), 0, EIO); }, false},
      {"reading a run file fails midway", true,
       [](SortBench& b) { b.fake.fileSystem.FailReadAfter(b.RunFile(4), 20000, EIO); }, false},
      {"a run file cannot be opened again", false,
       [](SortBench& b) { b.fake.fileSystem.FailOpen(b.RunFile(2), EACCES); }, false},
      {"the disk is full at once", false,
       [&](SortBench& b) { b.fake.fileSystem.DiskFullAfter(output(b), 0); }, true},
      {"the disk is full midway", true,
       [&](SortBench& b) { b.fake.fileSystem.DiskFullAfter(output(b), 100000); }, true},
      {"the disk is full past the first chunk", false,
       [&](SortBench& b) { b.fake.fileSystem.DiskFullAfter(output(b), 300000); }, true},
      {"the disk is full at the last byte", false,
       [&](SortBench& b) { b.fake.fileSystem.DiskFullAfter(output(b), job.input.size() - 1); }, true},
      {"writing fails", false,
       [&](SortBench& b) { b.fake.fileSystem.FailWriteAfter(output(b), 200000, EIO); }, true},
      {"closing the output fails", true,
       [&](SortBench& b) { b.fake.fileSystem.FailClose(output(b), EIO); }, true},
  };
  // The same faults in the merge of runs that carry their records' text.
  Job notHeld = job;
  notHeld.notHeld = true;
  for (const Job* sorted : {&job, const_cast<const Job*>(&notHeld)}) {
    for (const Case& c : cases) {
      // Runs that carry text are larger than the readers' first buffers, which a run
      // cut short must be within to fail before the shared merge begins.
      if (sorted->notHeld && (c.keys || c.name == "a run file cut by a byte")) continue;
      SCOPED_TRACE(c.name + (sorted->notHeld ? ", not held" : ""));
      const SortRun single = SortJob(*sorted, 1, c.keys, c.fault);
      ASSERT_EQ(0, single.processExit) << single.processConsole;
      ASSERT_EQ(8u, single.runFiles.size());
      EXPECT_NE(0, single.mergeExit) << single.mergeConsole;
      for (unsigned threads : ThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const SortRun run = SortJob(*sorted, threads, c.keys, c.fault);
        ExpectSameRun(single, run);
        EXPECT_EQ(threads > 1 && c.shared, run.shared);
      }
    }
  }
}

// A full disk met in the shared merge is reported at once: the output is written
// once, as far as one thread writes it, and never again from the start.
TEST(ThreadsDifferential, AFullDiskInTheSharedMergeWritesTheOutputOnce) {
  const Job job = MergeFaultJob();
  for (uint64_t room : {uint64_t{0}, uint64_t{100000}, uint64_t{300000}}) {
    std::vector<uint64_t> written;
    for (unsigned threads : ThreadCounts) {
      SortBench bench(HeapSize, job.sequence);
      Prepare(bench, job, threads);
      ASSERT_EQ(0, bench.ProcessInput());
      const std::string output = bench.settings.OutputFileName.Typed;
      bench.fake.fileSystem.DiskFullAfter(output, room);
      ASSERT_EQ(0, CreateOutputFile(bench.fake.fileSystem, bench.settings));
      EXPECT_EQ(ENOSPC, bench.fake.Run([&] { MergeAndWrite(bench.fake.Get(), bench.settings, bench.state); }));
      EXPECT_EQ(threads > 1, bench.fake.fileSystem.PositionedReads(bench.RunFile(1)) > 0);
      written.push_back(bench.fake.fileSystem.BytesWritten(output));
      if (bench.settings.OutputFile) (void)bench.settings.OutputFile->Close();
      bench.settings.Created->RemoveAll(bench.fake.fileSystem);
    }
    for (uint64_t bytes : written) EXPECT_EQ(room, bytes) << "written more than once";
  }
}

// Threads the system will not start, from any start of the run on: the tasks run on
// the threads there are, down to the calling one alone, with the output and the
// console of one thread.
TEST(ThreadsDifferential, ThreadsRefusedAtAnyStartGiveTheSingleThreadedRun) {
  const Job job = MergeFaultJob();
  for (bool keys : {false, true}) {
    const SortRun single = SortJob(job, 1, keys);
    ASSERT_EQ(0, single.mergeExit) << single.mergeConsole;
    for (unsigned refusedFrom = 0; refusedFrom < 16; ++refusedFrom) {
      SCOPED_TRACE("refused from start " + std::to_string(refusedFrom));
      const SortRun run = SortJob(job, 16, keys, nullptr, [&](SortBench& b) {
        b.fake.threadStarter.RefuseFrom(refusedFrom);
      });
      ExpectSameRun(single, run);
      // With no thread started the merge takes the one-thread road.
      EXPECT_EQ(refusedFrom > 0, run.shared);
    }
  }
}

// Memory refused at any allocation of the shared merge, or of the record copier behind
// a stream output, ends as a shortage of memory ends, or in the output of one thread;
// never in an abort, and nothing of the run's own is left.
TEST(ThreadsDifferential, MemoryRefusedInTheMergeEndsAsARunOutOfMemory) {
  Job job = MergeFaultJob();
  job.input.resize(job.input.size() / 4);
  job.input.erase(job.input.rfind("\r\n") + 2);
  const SortRun single = SortJob(job, 1, false);
  ASSERT_EQ(0, single.mergeExit) << single.mergeConsole;
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "a stream output" : "an output put in place");
    bool refused = true;
    for (uint64_t n = 0; refused; n += 7) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      SortBench bench(HeapSize, job.sequence);
      Prepare(bench, job, 4);
      ASSERT_EQ(0, bench.ProcessInput());
      bench.fake.consoleSink.Clear();
      int exit = 0;
      if (stream) {
        ASSERT_EQ(0, bench.fake.fileSystem.Create(bench.settings.OutputFileName.Typed, CreateMode::Replace,
                                                  bench.settings.OutputFile));
      } else {
        ASSERT_EQ(0, CreateOutputFile(bench.fake.fileSystem, bench.settings));
      }
      {
        ScopedAllocationFault fault(n);
        exit = bench.fake.Run([&] { MergeAndWrite(bench.fake.Get(), bench.settings, bench.state); });
        refused = AllocationFaults::Refused();
      }
      if (exit == 0) {
        EXPECT_EQ(single.output, ReadFile(bench.settings.OutputFileName.Typed));
      } else {
        EXPECT_EQ(203, exit) << bench.Console();
        const std::string console = bench.Console();
        EXPECT_NE(std::string::npos, console.find("Runtime error 203 at ")) << console;
      }
      if (bench.settings.OutputFile) (void)bench.settings.OutputFile->Close();
      bench.settings.Created->RemoveAll(bench.fake.fileSystem);
      for (const auto& [name, bytes] : FilesIn(bench)) {
        EXPECT_EQ(std::string::npos, name.find("QDX")) << name << " left";
      }
    }
  }
}

// A signal while the parts are merged ends the run as it ends the single merge; where
// the count of records stood depends on when the signal came.
TEST(ThreadsDifferential, ASignalInTheMergeEndsTheRunAsWithOneThread) {
  const Job job = MergeFaultJob();
  for (unsigned threads : ThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const SortRun run = SortJob(job, threads, false, [](SortBench& b) {
      b.fake.fileSystem.AtWrite(b.settings.OutputFileName.Typed, 100000,
                                [&b] { b.fake.interrupts.Raise(SIGINT); });
    });
    EXPECT_EQ(128 + SIGINT, run.mergeExit);
    EXPECT_TRUE(std::regex_match(run.mergeConsole,
                                 std::regex("\nRecords written into the output file: [0-9]*\n"
                                            "The sort was interrupted.\n")))
        << run.mergeConsole;
    EXPECT_EQ(threads > 1, run.shared);
    EXPECT_EQ(2u, run.filesAtEnd.size()) << "only the input and the sequence are left";
  }
}

// On a terminal the count of records written is rewritten every so many records: a
// shared merge rewrites it at the same counts as a merge of one thread.
TEST(ThreadsDifferential, ATerminalShowsTheSameCountsOfRecordsWritten) {
  const Job job = MergeFaultJob();
  std::vector<std::string> shown;
  for (unsigned threads : ThreadCounts) {
    SortBench bench(HeapSize, job.sequence);
    Prepare(bench, job, threads);
    ASSERT_EQ(0, bench.ProcessInput());
    ASSERT_EQ(0, CreateOutputFile(bench.fake.fileSystem, bench.settings));
    StringSink terminal(true);
    Console console(terminal);
    FakePlatform& f = bench.fake;
    Platform platform{console, f.output, f.keyboard, f.fileSystem, f.clock, f.heap, f.machine, f.interrupts, f.pool, {}};
    EXPECT_EQ(0, RunProgram(console, [&] { MergeAndWrite(platform, bench.settings, bench.state); }));
    EXPECT_EQ(threads > 1, f.fileSystem.PositionedReads(bench.RunFile(1)) > 0);
    shown.push_back(terminal.Text());
  }
  EXPECT_NE(std::string::npos, shown[0].find("file: 998\x1b[K")) << shown[0];
  for (const std::string& text : shown) EXPECT_EQ(shown[0], text);
}

// A job of many passes, each of some thousands of records, so that the counters of the
// records read and of the records written to each run file are rewritten on a terminal.
Job TerminalPassesJob() {
  Job job;
  job.sequence = IdentitySequence();
  job.field.StartColumn = 1;
  job.field.FieldLength = 255;
  job.keyMemory = 24000;
  for (int i = 0; i < 12000; ++i) {
    job.input += 'r';
    job.input += std::to_string(i * 7919 % 10007);
    job.input += "\r\n";
  }
  return job;
}

// The passes on a terminal console: the counters are rewritten at the same counts, and
// the text of the passes written by other threads is in its place, with any number of
// threads.
TEST(ThreadsDifferential, ATerminalShowsThePassesAlike) {
  const Job job = TerminalPassesJob();
  std::vector<std::string> shown;
  std::vector<std::vector<std::string>> runFiles;
  for (unsigned threads : ThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    SortBench bench(HeapSize, job.sequence);
    Prepare(bench, job, threads);
    StringSink terminal(true);
    Console console(terminal);
    FakePlatform& f = bench.fake;
    Platform platform{console, f.output, f.keyboard, f.fileSystem, f.clock, f.heap, f.machine, f.interrupts, f.pool, {}};
    EXPECT_EQ(0, RunProgram(console, [&] {
      ProcessInput(platform, bench.settings, bench.control, bench.engine, bench.state);
    }));
    shown.push_back(terminal.Text());
    runFiles.push_back(RunFiles(bench));
  }
  EXPECT_GE(runFiles[0].size(), 3u);
  EXPECT_NE(std::string::npos, shown[0].find("\rRecord 1995\x1b[K")) << shown[0];
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(shown[0], shown[i]) << ThreadCounts[i] << " threads";
    EXPECT_TRUE(runFiles[0] == runFiles[i]);
  }
}

// An output written in place, as a device or a FIFO is, cannot be written again: its
// records are copied on a thread of their own, and a failure is reported at the record
// that one thread reports.
TEST(ThreadsDifferential, AStreamOutputThatFailsIsReportedAlike) {
  const Job job = MergeFaultJob();
  for (uint64_t room : {uint64_t{0}, uint64_t{100000}, uint64_t{300000}}) {
    std::vector<std::pair<int, std::string>> ends;  // exit code, console
    for (unsigned threads : ThreadCounts) {
      SortBench bench(HeapSize, job.sequence);
      Prepare(bench, job, threads);
      ASSERT_EQ(0, bench.ProcessInput());
      bench.fake.fileSystem.DiskFullAfter(bench.settings.OutputFileName.Typed, room);
      bench.fake.consoleSink.Clear();
      ends.emplace_back(bench.Merge(), bench.Console());
      EXPECT_EQ(0u, bench.fake.fileSystem.PositionedReads(bench.RunFile(1)));
    }
    EXPECT_EQ(ENOSPC, ends[0].first) << room;
    for (const auto& end : ends) EXPECT_EQ(ends[0], end) << room;
  }
}

// Standard output that is a regular file is written in place, yet by the shared merge:
// with several threads, for an input held, one not held (its runs carry the text) and
// /KEYS, it holds byte for byte what the output put in place holds, after the same
// console.
TEST(ThreadsDifferential, ARegularStandardOutputIsTheOutputPutInPlace) {
  Job notHeld = MergeFaultJob();
  notHeld.notHeld = true;
  struct Road {
    Job job;
    bool keys;
  };
  const Road roads[] = {{MergeFaultJob(), false}, {notHeld, false}, {MergeFaultJob(), true}};
  for (const Road& road : roads) {
    for (unsigned threads : {2u, 4u, 16u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + (road.job.notHeld ? "not held" : "held") +
                   (road.keys ? ", /KEYS" : ""));
      std::vector<std::pair<std::string, std::string>> ends;  // console, output
      for (bool inPlace : {false, true}) {
        SortBench bench(HeapSize, road.job.sequence);
        Prepare(bench, road.job, threads);
        bench.settings.KeysOutput = road.keys;
        ASSERT_EQ(0, bench.ProcessInput());
        bench.fake.consoleSink.Clear();
        if (inPlace) {
          ASSERT_EQ(0, bench.fake.fileSystem.Create(bench.settings.OutputFileName.Typed, CreateMode::Replace,
                                                    bench.settings.OutputFile));
          bench.settings.OutputRegularInPlace = true;
        } else {
          ASSERT_EQ(0, CreateOutputFile(bench.fake.fileSystem, bench.settings));
        }
        ASSERT_EQ(0, bench.fake.Run([&] { MergeAndWrite(bench.fake.Get(), bench.settings, bench.state); }));
        // Read by position: the merge was shared.
        EXPECT_GT(bench.fake.fileSystem.PositionedReads(bench.RunFile(1)), 0u) << inPlace;
        ends.emplace_back(bench.Console(), ReadFile(bench.settings.OutputFileName.Typed));
      }
      EXPECT_EQ(ends[0].first, ends[1].first);
      EXPECT_TRUE(ends[0].second == ends[1].second);
      EXPECT_GT(ends[1].second.size(), 6000u * 40);
    }
  }
}

// The estimator's console and report with any number of threads are those of one.
TEST(ThreadsDifferential, TheEstimateIsTheSameWithEveryThreadCount) {
  std::mt19937 random(4242);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Job job = RandomJob(random);
    std::vector<std::pair<std::string, std::string>> shown;  // console, report
    for (unsigned threads : ThreadCounts) {
      SortBench bench(HeapSize, job.sequence);
      Prepare(bench, job, threads);
      EstimatorStatistics statistics;
      EXPECT_EQ(0, bench.Estimate(statistics, true));
      shown.emplace_back(bench.Console(), bench.fake.OutputText());
    }
    for (const auto& run : shown) {
      EXPECT_EQ(shown[0].first, run.first);
      EXPECT_EQ(shown[0].second, run.second);
    }
  }
}

// With more than one thread the estimator reads its input in chunks by position; a
// read that fails there is met again by the line-by-line reader, which reports it at
// the record one thread reports it at, with the console of one thread before it.
TEST(ThreadsDifferential, AFailedReadOfTheEstimateIsReportedAtTheSameRecord) {
  const Job job = ReadFailureJob();
  for (uint64_t failAfter : ReadFailures) {
    std::vector<std::pair<int, std::string>> shown;  // exit code, console
    for (unsigned threads : ThreadCounts) {
      SortBench bench(HeapSize, job.sequence);
      Prepare(bench, job, threads);
      bench.fake.fileSystem.FailReadAfter(bench.InputName(), failAfter, EIO);
      EstimatorStatistics statistics;
      const int exit = bench.Estimate(statistics);
      shown.emplace_back(exit, bench.Console());
    }
    EXPECT_EQ(EIO, shown[0].first) << failAfter;
    for (const auto& run : shown) {
      EXPECT_EQ(shown[0].first, run.first) << failAfter;
      EXPECT_EQ(shown[0].second, run.second) << failAfter;
    }
  }
}

}  // namespace
}  // namespace qdx::test
