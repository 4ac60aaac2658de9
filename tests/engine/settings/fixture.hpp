#pragma once
// A fresh configuration folder per test and the log events the code under test emits.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/config_folder.hpp"

namespace settings_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using test_support::write_file;

using test_support::LogEvent;

struct Names {
  static constexpr const char* module = "Korvane::engine::settings";
  static constexpr const char* folder = "korvane-settings";
};

inline LogEvent info(std::string message) {
  return test_support::logged<Names>(spdlog::level::info, std::move(message));
}
inline LogEvent warn(std::string message) {
  return test_support::logged<Names>(spdlog::level::warn, std::move(message));
}
inline LogEvent error(std::string message) {
  return test_support::logged<Names>(spdlog::level::err, std::move(message));
}

// Each test gets its own configuration folder under a fresh temporary folder.
using ConfigTest = test_support::ConfigFolderTest<Names>;

}  // namespace settings_test
