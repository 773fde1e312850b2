// The fuzz targets' checks, run on their seeds and on every input that once broke them,
// so that the ordinary test run (and the sanitizer build) keeps them fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/harness.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace qdx {
namespace {

std::vector<std::string> Seeds(const std::string& target) {
  std::vector<std::string> seeds;
  for (const auto& entry :
       std::filesystem::directory_iterator(test::SourceDirectory + "/fuzz/seeds/" + target)) {
    seeds.push_back(test::ReadFile(entry.path().string()));
  }
  return seeds;
}

TEST(FuzzRegression, CompilerSeeds) {
  const std::vector<std::string> seeds = Seeds("compiler");
  EXPECT_FALSE(seeds.empty());
  for (const std::string& seed : seeds) EXPECT_EQ(fuzz::CheckSpecification(seed), "") << seed;
}

TEST(FuzzRegression, LoaderSeeds) {
  const std::vector<std::string> seeds = Seeds("loader");
  EXPECT_FALSE(seeds.empty());
  for (const std::string& seed : seeds) EXPECT_EQ(fuzz::CheckInternalForm(seed), "");
}

}  // namespace
}  // namespace qdx
