// `korvane --engine --supervise`: an engine killed from outside is replaced by a new one that
// clients reach again, and a client's Shutdown ends the supervisor too.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/engine/server/engine_process.hpp"
#include "tests/support/engine_pid.hpp"

namespace {

using namespace std::chrono_literals;
using test_engine::Client;

using test_support::hello_pid;

TEST(SupervisedEngine, AKilledEngineIsReplacedAndShutdownEndsTheSupervisor) {
  if (!test_support::private_network()) GTEST_SKIP() << "network namespaces are refused here";
  test_support::TempFolder config{"korvane-supervised"};
  auto supervisor = test_engine::start(config.path, {"--engine", "--supervise"});

  auto first = Client::connect();
  ASSERT_TRUE(first);
  const auto killed = hello_pid(*first);
  ASSERT_TRUE(killed);
  EXPECT_NE(*killed, supervisor.pid());
  ASSERT_EQ(::kill(*killed, SIGKILL), 0);

  std::optional<pid_t> replacement;
  ASSERT_TRUE(test_support::eventually([&] {
    auto again = Client::connect(1s);
    if (!again) return false;
    replacement = hello_pid(*again);
    return replacement && *replacement != *killed;
  }));

  auto last = Client::connect();
  ASSERT_TRUE(last);
  EXPECT_EQ(hello_pid(*last), replacement);
  ASSERT_TRUE(last->write("Shutdown\n"));
  const auto end = test_engine::ended(supervisor);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, 0);
}

}  // namespace
