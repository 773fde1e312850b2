// What the sorter's front-end tests share: the banner as it reaches a log, and runs of
// quordex in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/texts.h"

namespace qdx::test {

// The banner in UTF-8, each line ended by "\n" (no clearing: the log is no terminal).
inline std::string BannerText() { return BannerText(32, "QUORDEX 3.00", 33); }

// Runs quordex inside `directory`, so that relative names are relative to it.
inline ProcessResult RunQuordexIn(const ScratchDirectory& directory,
                                  const std::vector<std::string>& arguments,
                                  const std::string& input = "") {
  return RunProcess(QuordexPath, arguments, input, directory.Path());
}

// The console text after the banner; the banner must come first.
inline std::string AfterBanner(const ProcessResult& result) {
  const std::string banner = BannerText();
  EXPECT_EQ(result.standardError.substr(0, banner.size()), banner);
  return result.standardError.size() < banner.size() ? "" : result.standardError.substr(banner.size());
}

}  // namespace qdx::test
