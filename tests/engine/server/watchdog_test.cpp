// The connection's time limit on loopback sockets: it closes the socket only when its limit
// passes unanswered.
#include <chrono>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "src/engine/server/watchdog.hpp"
#include "tests/engine/server/socket_pair.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

using Pair = server_test::SocketPair;

TEST(Watchdog, ClosesTheSocketWhenItsLimitPassesAndNotBefore) {
  Pair p;
  engine::server::Watchdog watchdog(p.ours);
  char byte = 0;
  boost::system::error_code read_ec;
  // The other end sends nothing, so this read can only end through the close. Its error code
  // starts as success, and finding operation_aborted later proves that the handler ran.
  p.ours.async_read_some(asio::buffer(&byte, 1), [&](auto ec, std::size_t) { read_ec = ec; });
  watchdog.arm(500ms);
  // 20 ms is far below the 500 ms limit, so the socket must still be open here.
  p.io.run_for(20ms);
  EXPECT_FALSE(watchdog.fired());
  EXPECT_TRUE(p.ours.is_open());
  p.io.run_for(2s);  // the pending read ends once the socket is closed
  EXPECT_TRUE(watchdog.fired());
  EXPECT_FALSE(p.ours.is_open());
  EXPECT_EQ(read_ec, asio::error::operation_aborted);
}

TEST(Watchdog, ArmingAgainOrDisarmingKeepsTheSocket) {
  struct Case {
    const char* name;
    bool disarm;
  };
  for (const Case c : {Case{"armed again", false}, Case{"disarmed", true}}) {
    SCOPED_TRACE(c.name);
    Pair p;
    engine::server::Watchdog watchdog(p.ours);
    watchdog.arm(300ms);
    asio::steady_timer later(p.io, 20ms);
    // Fires at 20 ms, while the first limit of 300 ms is still running, and either replaces it
    // with an hour or cancels it.
    later.async_wait([&](auto) {
      if (c.disarm)
        watchdog.disarm();
      else
        watchdog.arm(1h);
    });
    // Runs to twice the first limit: a 300 ms timer left active would have closed the socket by
    // now.
    p.io.run_for(600ms);
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(p.ours.is_open());
  }
}

}  // namespace
