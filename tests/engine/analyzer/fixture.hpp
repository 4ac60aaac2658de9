#pragma once
// The fixture of the analyzer's runs on the virtual room: a fresh configuration folder per
// test and the analyzer's log events.
#include "tests/support/config_folder.hpp"

namespace analyzer_test {

struct Names {
  static constexpr const char* module = "Korvane::engine::analyzer";
  static constexpr const char* folder = "korvane-analyzer";
};

using AnalyzerTest = test_support::ConfigFolderTest<Names>;

}  // namespace analyzer_test
