// The bundled examples, run as a user runs them: each folder's sequence compiled by
// TBLMAKER, its input sorted by QUORDEX from the text and from the compiled file, and
// estimated by PRECALC. The expected outputs were derived by hand from the orders
// their sequences' comments promise; here the programs must reproduce them exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

const std::string ExamplesDirectory = SourceDirectory + "/examples";

std::vector<std::string> ExampleNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(ExamplesDirectory)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The lines of a DOS text file, or a failure when any line is not ended by CR LF or
// holds a stray carriage return or line feed.
::testing::AssertionResult DosLines(const std::string& path, std::vector<std::string>& lines) {
  std::string text = ReadFile(path);
  lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return ::testing::AssertionFailure() << path << ": last line not ended by CR LF";
    std::string line = text.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) {
      return ::testing::AssertionFailure() << path << ": bare CR or LF in line " << lines.size() + 1;
    }
    lines.push_back(line);
    start = end + 2;
  }
  return ::testing::AssertionSuccess();
}

// Copies the example's files into a scratch folder, where the programs run.
class ExampleTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    name_ = GetParam();
    for (const fs::directory_entry& entry : fs::directory_iterator(ExamplesDirectory + "/" + name_)) {
      fs::copy_file(entry.path(), scratch_ / entry.path().filename().string());
    }
  }

  ProcessResult Run(const std::string& program, const std::vector<std::string>& arguments) {
    return RunProcess(program, arguments, "", scratch_.Path());
  }

  // Sorts input.txt with `controlFile` and returns the output file's bytes.
  std::string Sort(const std::string& controlFile, const std::string& output) {
    ProcessResult run = Run(QuordexPath, {controlFile, "input.txt", ".", output});
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_FALSE(PathExists(scratch_ / "QDXSPILL.1")) << "a one-pass sort left a run file";
    return ReadFile(scratch_ / output);
  }

  std::string name_;
  ScratchDirectory scratch_;
};

TEST_P(ExampleTest, FilesAreDosTextAndExpectedIsAPermutationOfInput) {
  std::vector<std::string> input, expected, sequence, control;
  ASSERT_TRUE(DosLines(scratch_ / "input.txt", input));
  ASSERT_TRUE(DosLines(scratch_ / "expected.txt", expected));
  ASSERT_TRUE(DosLines(scratch_ / (name_ + ".seq"), sequence));
  ASSERT_TRUE(DosLines(scratch_ / (name_ + ".ctl"), control));
  EXPECT_GE(input.size(), 40u);
  // Every record of these inputs has a key, so the sort neither drops nor adds one.
  std::multiset<std::string> in(input.begin(), input.end()), out(expected.begin(), expected.end());
  EXPECT_EQ(in, out);
  EXPECT_NE(input, expected) << "an input already in order shows nothing";
  // The specification states its order and its limits in comment lines.
  EXPECT_GE(std::count_if(sequence.begin(), sequence.end(),
                          [](const std::string& line) { return line.rfind("*", 0) == 0; }),
            5);
  EXPECT_NE(std::find(control.begin(), control.end(), "S " + name_ + ".seq"), control.end())
      << "the control file names the specification by a relative name";
  // A folder of UTF-8 text says so, so that the key's columns count its characters.
  const bool utf8 = std::any_of(input.begin(), input.end(), [](const std::string& line) {
    return std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  });
  EXPECT_EQ(std::find(control.begin(), control.end(), "U") != control.end(), utf8)
      << "a U line belongs in the control file exactly when the input is UTF-8";
}

TEST_P(ExampleTest, SortsFromTextAndFromCompiledFormToExpectedOutput) {
  const std::string expected = ReadFile(scratch_ / "expected.txt");
  EXPECT_EQ(Sort(name_ + ".ctl", "from-text.txt"), expected);

  ProcessResult compile = Run(TblmakerPath, {name_ + ".seq", "compiled.qdx"});
  ASSERT_EQ(compile.exitCode, 0) << compile.standardError;
  std::string compiled = ReadFile(scratch_ / "compiled.qdx");
  ASSERT_GE(compiled.size(), 1638u);
  // A two-level order keeps the present form; one with a third level or an expansion is marked.
  EXPECT_TRUE(compiled.substr(0, 12) == "\xAEQdxOrdFile\xAF" || compiled.substr(0, 12) == "<QdxLevels>\n")
      << compiled.substr(0, 12);

  // The same control file, naming the compiled table instead of the text.
  std::vector<std::string> control;
  ASSERT_TRUE(DosLines(scratch_ / (name_ + ".ctl"), control));
  std::string compiledControl;
  for (const std::string& line : control) {
    compiledControl += (line == "S " + name_ + ".seq" ? "S compiled.qdx" : line) + "\r\n";
  }
  scratch_.Write("compiled.ctl", compiledControl);
  EXPECT_EQ(Sort("compiled.ctl", "from-compiled.txt"), expected);
}

// Run from another directory with the control file given by path: its S line's
// relative name is found beside it.
TEST_P(ExampleTest, SortsFromAnotherDirectoryByPath) {
  ScratchDirectory elsewhere;
  ProcessResult run = RunProcess(
      QuordexPath, {scratch_ / (name_ + ".ctl"), scratch_ / "input.txt", ".", "sorted.txt"}, "",
      elsewhere.Path());
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(ReadFile(elsewhere / "sorted.txt"), ReadFile(scratch_ / "expected.txt"));
}

TEST_P(ExampleTest, PrecalcReportsOnePassForTheWholeInput) {
  std::vector<std::string> input;
  ASSERT_TRUE(DosLines(scratch_ / "input.txt", input));
  ProcessResult run = Run(PrecalcPath, {name_ + ".ctl", "input.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  const std::string& report = run.standardOutput;
  EXPECT_NE(report.find("      The entire input file can be sorted.\n"), std::string::npos) << report;
  std::string records = std::to_string(input.size());
  EXPECT_NE(report.find("      Number of records ......................................" +
                        std::string(9 - records.size(), ' ') + records + "\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("      Number of passes .......................................        1\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(run.standardError.find("Number of records ..."), std::string::npos)
      << "the report belongs on standard output only";
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest, ::testing::ValuesIn(ExampleNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The folder names of the manual's table of ready orders: the second column of its
// rows, in the section on the examples.
std::set<std::string> ManualTableFolders() {
  std::istringstream manual(ReadFile(SourceDirectory + "/docs/QUORDEX.DOC"));
  std::set<std::string> folders;
  std::string line;
  bool inSection = false;
  while (std::getline(manual, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("17. THE EXAMPLES", 0) == 0) inSection = true;
    if (line.rfind("18. ", 0) == 0) break;
    // A row: the language from column 3, the folder from column 15.
    if (!inSection || line.size() < 16 || line.rfind("  ", 0) != 0 || line[2] == ' ' ||
        line[14] == ' ' || line[13] != ' ') {
      continue;
    }
    std::string folder = line.substr(14, line.find(' ', 14) - 14);
    if (folder != "Folder" && folder.find('-') == std::string::npos) folders.insert(folder);
  }
  return folders;
}

// The manual is read on a DOS screen as well: CR LF text of at most 79 characters a
// line (characters, not bytes: it is UTF-8).
TEST(Manual, IsDosTextOfLinesThatFitTheScreen) {
  std::vector<std::string> lines;
  ASSERT_TRUE(DosLines(SourceDirectory + "/docs/QUORDEX.DOC", lines));
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t characters = 0;
    for (unsigned char c : lines[i]) characters += (c & 0xC0) != 0x80;
    EXPECT_LE(characters, 79u) << "line " << i + 1 << ": " << lines[i];
  }
}

TEST(ExampleFolders, AreTheOrdersTheManualLists) {
  std::vector<std::string> names = ExampleNames();
  EXPECT_EQ(ManualTableFolders(), std::set<std::string>(names.begin(), names.end()));
  EXPECT_GE(names.size(), 23u);
}

// The lines of the README's quick start: the indented lines after its heading, up to
// the first paragraph of prose.
std::vector<std::string> QuickStartCommands() {
  std::istringstream readme(ReadFile(SourceDirectory + "/README.md"));
  std::vector<std::string> commands;
  std::string line;
  bool inSection = false;
  while (std::getline(readme, line)) {
    if (line.rfind("## ", 0) == 0) {
      if (inSection) break;
      inSection = line == "## Quick start";
    } else if (inSection && line.rfind("    ", 0) == 0) {
      commands.push_back(line.substr(4));
    } else if (inSection && !line.empty() && !commands.empty()) {
      break;
    }
  }
  return commands;
}

TEST(Readme, QuickStartIsMakeDemoAndMakeTestAndTheMakefileHasBoth) {
  EXPECT_EQ(QuickStartCommands(), (std::vector<std::string>{"make demo", "make test"}));
  std::istringstream makefile(ReadFile(SourceDirectory + "/Makefile"));
  std::set<std::string> targets;
  std::string line;
  while (std::getline(makefile, line)) {
    size_t colon = line.find(':');
    if (colon != std::string::npos && !line.empty() && line[0] != '\t' && line[0] != '#' &&
        line.find('=') == std::string::npos) {
      targets.insert(line.substr(0, colon));
    }
  }
  EXPECT_TRUE(targets.count("demo")) << "Makefile has no demo target";
  EXPECT_TRUE(targets.count("test")) << "Makefile has no test target";
}

// The demo as `make demo` runs it: with the build directory of these programs, leaving
// the source tree as it was.
TEST(Demo, SortsTheSpanishExampleWithoutWritingIntoTheSourceTree) {
  auto listing = [] {
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(ExamplesDirectory)) {
      files.insert(entry.path().string());
    }
    return files;
  };
  std::set<std::string> before = listing();
  std::string buildDirectory = fs::path(QuordexPath).parent_path().string();
  ProcessResult run = RunProcess("/bin/sh", {ExamplesDirectory + "/demo.sh", buildDirectory});
  EXPECT_EQ(run.exitCode, 0) << run.standardOutput << run.standardError;
  EXPECT_NE(run.standardOutput.find("It is byte for byte examples/spanish/expected.txt."),
            std::string::npos)
      << run.standardOutput;
  EXPECT_NE(run.standardOutput.find("docs/QUORDEX.DOC"), std::string::npos);
  EXPECT_EQ(listing(), before);
}

}  // namespace
}  // namespace qdx::test
