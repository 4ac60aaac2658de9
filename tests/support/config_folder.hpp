#pragma once
// A fresh configuration folder per test, and the log events the code under test emits.
//
// A test folder names its module and its temporary folders once:
//     struct Names {
//         static constexpr const char* module = "Korvane::engine::project";  // its logger
//         static constexpr const char* folder = "korvane-project";           // temporary folders' prefix
//     };
//     using ConfigTest = test_support::ConfigFolderTest<Names>;
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "src/logging/logging.hpp"

namespace test_support {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

struct LogEvent {
  spdlog::level::level_enum level;
  std::string module;
  std::string message;
  friend bool operator==(const LogEvent&, const LogEvent&) = default;
};

inline void PrintTo(const LogEvent& e, std::ostream* os) {
  *os << spdlog::level::to_string_view(e.level).data() << " " << e.module << ": " << e.message;
}

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogEvent> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    events_.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                       std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<LogEvent> events_;
};

// Logging is set up once per test process (standard error only: no folder exists for it
// then), with a sink that keeps every event for the test to look at. The first call names
// the process's log.
inline CaptureSink& capture(std::string_view program) {
  static CaptureSink* sink = [&] {
    ::setenv("XDG_CONFIG_HOME", "/dev/null/none", 1);
    logging::keep_log_guard(logging::init_logging(std::string(program)));
    auto s = std::make_shared<CaptureSink>();
    spdlog::default_logger()->sinks().push_back(s);
    return s.get();
  }();
  return *sink;
}

// Each test gets its own configuration folder under a fresh temporary folder `root`.
template <class Names>
class ConfigFolderTest : public ::testing::Test {
 protected:
  static CaptureSink& capture() { return test_support::capture(std::string(Names::folder) + "-test"); }

  void SetUp() override {
    capture().take();
    std::string pattern = (fs::temp_directory_path() / (std::string(Names::folder) + "-XXXXXX")).string();
    root = ::mkdtemp(pattern.data());
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    auto folder = api::client::product.config_dir();
    ASSERT_TRUE(folder);
    dir = *folder;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  std::vector<LogEvent> events() { return capture().take(); }

  // Makes the configuration folder impossible to create.
  void no_config_folder() {
    write_file(root / "file", "");
    ::setenv("XDG_CONFIG_HOME", (root / "file").c_str(), 1);
  }

  fs::path root, dir;
};

// The event a module logs, as a test expects it.
template <class Names>
LogEvent logged(spdlog::level::level_enum level, std::string message) {
  return {level, Names::module, std::move(message)};
}

}  // namespace test_support
