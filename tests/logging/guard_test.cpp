// The completion handler every spawned coroutine is given: a failure is logged with where it
// happened, and the spawner's clean-up runs with the outcome either way.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/logging/guard.hpp"
#include "tests/support/config_folder.hpp"

namespace logging {
namespace {

namespace asio = boost::asio;
using test_support::LogEvent;

const Module log{"spawn-test"};

asio::awaitable<int> counted(bool fail) {
  if (fail) throw std::runtime_error("the count failed");
  co_return 7;
}

asio::awaitable<void> plain(bool fail) {
  if (fail) throw std::runtime_error("the task failed");
  co_return;
}

TEST(LogOnFailure, LogsAFailureWithWhereItHappenedAndHandsTheOutcomeOn) {
  auto& events = test_support::capture("korvane-guard-test");
  struct Case {
    bool fail;
    std::vector<LogEvent> logged;
    std::optional<int> result;  // what the clean-up saw of a valued coroutine
  };
  const Case cases[] = {
      {false, {}, 7},
      {true,
       {{spdlog::level::err, "Korvane::spawn-test",
         "counting ended with an exception error=std::runtime_error: the count failed"},
        {spdlog::level::err, "Korvane::spawn-test",
         "a task ended with an exception error=std::runtime_error: the task failed"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail ? "failing" : "returning");
    events.take();
    asio::io_context io;
    std::optional<int> result;
    bool failed = false, task_failed = false, task_done = false;
    asio::co_spawn(io, counted(c.fail),
                   log_on_failure(log, "counting", [&](std::exception_ptr error, int value) {
                     failed = error != nullptr;
                     result = value;
                   }));
    asio::co_spawn(io, plain(c.fail), log_on_failure(log, "a task", [&](std::exception_ptr error) {
                     task_failed = error != nullptr;
                     task_done = true;
                   }));
    io.run();
    EXPECT_EQ(events.take(), c.logged);
    EXPECT_EQ(failed, c.fail);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(task_done);
    EXPECT_EQ(task_failed, c.fail);
  }
  // Without a clean-up, a failure is still logged, and the loop goes on.
  asio::io_context io;
  asio::co_spawn(io, plain(true), log_on_failure(log, "a lone task"));
  io.run();
  EXPECT_EQ(events.take(), (std::vector<LogEvent>{{spdlog::level::err, "Korvane::spawn-test",
                                                   "a lone task ended with an exception "
                                                   "error=std::runtime_error: the task failed"}}));
}

}  // namespace
}  // namespace logging
