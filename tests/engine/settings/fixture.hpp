#pragma once
// A fresh configuration folder per test and the log events the code under test emits.
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "logging.hpp"

namespace settings_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
// then), with a sink that keeps every event for the test to look at.
inline CaptureSink& capture() {
    static CaptureSink* sink = [] {
        ::setenv("XDG_CONFIG_HOME", "/dev/null/none", 1);
        logging::keep_log_guard(logging::init_logging("korvane-settings-test"));
        auto s = std::make_shared<CaptureSink>();
        spdlog::default_logger()->sinks().push_back(s);
        return s.get();
    }();
    return *sink;
}

inline LogEvent info(std::string message) { return {spdlog::level::info, "Korvane::engine::settings", std::move(message)}; }
inline LogEvent warn(std::string message) { return {spdlog::level::warn, "Korvane::engine::settings", std::move(message)}; }
inline LogEvent error(std::string message) { return {spdlog::level::err, "Korvane::engine::settings", std::move(message)}; }

// Each test gets its own configuration folder under a fresh temporary folder.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture().take();
        std::string pattern = (fs::temp_directory_path() / "korvane-settings-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        auto folder = api::client::product.config_dir();
        ASSERT_TRUE(folder);
        dir = *folder;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::vector<LogEvent> events() { return capture().take(); }

    // Makes the configuration folder impossible to create.
    void no_config_folder() {
        write_file(root_ / "file", "");
        ::setenv("XDG_CONFIG_HOME", (root_ / "file").c_str(), 1);
    }

    fs::path dir;

private:
    fs::path root_;
};

}  // namespace settings_test
