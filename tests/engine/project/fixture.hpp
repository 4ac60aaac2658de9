#pragma once
// A fresh configuration folder per test, the log events the code under test emits, and the
// demo projects to store.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/trace/session.hpp"
#include "tests/support/config_folder.hpp"
#include "tests/support/demo_project.hpp"

namespace project_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

using test_support::write_file;
inline void write_file(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

using test_support::LogEvent;

struct Names {
  static constexpr const char* module = "Korvane::engine::project";
  static constexpr const char* folder = "korvane-project";
};

inline LogEvent info(std::string message) {
  return test_support::logged<Names>(spdlog::level::info, std::move(message));
}
inline LogEvent warn(std::string message) {
  return test_support::logged<Names>(spdlog::level::warn, std::move(message));
}

// Each test gets its own configuration folder, with the projects folder below it.
class ConfigTest : public test_support::ConfigFolderTest<Names> {
 protected:
  void SetUp() override {
    ConfigFolderTest::SetUp();
    projects = dir / "projects";
  }

  fs::path projects;
};

// Project names: the rule a refused name breaks in general, and a text repeated.
inline const std::string general =
    "A project name is up to 64 characters, without / \\ : * ? \" < > | or a dot at either end";

inline std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The shared demo measurements and projects.
using demo::measured;
using demo::ramp;
using demo::small_session;
using demo::spectrum;

}  // namespace project_test
