// Runs one logging scenario in a process of its own: log_helper <scenario> <log name>.
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "src/logging/logging.hpp"
#include "tests/support/eventually.hpp"

namespace {

// Appears in log lines as Korvane::engine::owner, which the logging tests compare literally.
const logging::Module owner{"engine::owner"};

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means a wrong call, here or for an unknown scenario at the end, so a misspelt name
  // fails a test instead of passing.
  if (argc != 3) return 2;
  const std::string_view scenario = argv[1];
  const std::string_view log_name = argv[2];

  if (scenario == "events") {
    auto guard = logging::init_logging(log_name);
    owner.info("project opened", {{"traces", 3}, {"name", "Hall"}});
    owner.warn("input low", {{"level", -1.5}, {"running", true}});
    owner.error("device gone");
    spdlog::info("plain line {}", 7);
    spdlog::debug("debug is discarded");
    // Ends the writing to the file, so the next line reaches standard error alone.
    guard.reset();
    owner.info("after the guard");
    return 0;
  }
  if (scenario == "throw-in-thread" || scenario == "terminate-in-thread") {
    logging::keep_log_guard(logging::init_logging(log_name));
    // Has to come before the thread starts, as the thread ends the whole process.
    logging::log_panics();
    owner.info("worker starting");
    const bool with_exception = scenario == "throw-in-thread";
    // An exception that leaves a thread's function calls std::terminate, so in both scenarios the
    // join never completes and the return below is not reached.
    std::thread([with_exception] {
      ::pthread_setname_np(::pthread_self(), "worker");
      if (with_exception) throw std::runtime_error("boom in worker");
      std::terminate();
    }).join();
    return 0;
  }
  if (scenario == "flush-twice") {
    logging::keep_log_guard(logging::init_logging(log_name));
    owner.info("before the flush");
    logging::flush_logs();
    logging::flush_logs();
    owner.info("after the flush");
    return 0;
  }
  if (scenario == "open-logs") {
    // Waits for the opener's outcome in the log file: 0 once it is there.
    auto guard = logging::init_logging(log_name);
    logging::open_logs_folder();
    // Needs XDG_CONFIG_HOME to be set, as the tests do: std::getenv gives null otherwise, and no
    // path can be built from that.
    const std::filesystem::path logs =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "org.korvane.korvane" / "logs";
    // The opener reports its failure some time after the call returns, so the whole log is read
    // again on each try.
    const bool logged = test_support::eventually([&] {
      for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        std::stringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        if (text.str().find("failed to open logs folder") != std::string::npos) return true;
      }
      return false;
    });
    return logged ? 0 : 1;
  }
  if (scenario == "open-logs-at-exit") {
    // Returns at once: the process's end must wait for the opener, whose error then
    // reaches standard error.
    logging::keep_log_guard(logging::init_logging(log_name));
    logging::open_logs_folder();
    logging::flush_logs();
    return 0;
  }
  if (scenario == "init-twice") {
    auto first = logging::init_logging(log_name);
    // Aborts the process, so the return of 0 is not reached.
    auto second = logging::init_logging(log_name);
    return 0;
  }
  return 2;
}
