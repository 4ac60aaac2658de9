// The blocking shutdown request against a fake engine on a loopback port of the system's
// choosing.
#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "src/engine/client/shut_down.hpp"
#include "tests/support/config_folder.hpp"

namespace engine::client {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

using test_support::LogEvent;

// Runs `shut_down_blocking` on a second thread while the test thread plays the engine, so the
// blocking call and its peer can make progress together. The acceptor listens from construction,
// so the client can connect before `first_line` accepts. After reading the request a test either
// answers and closes or keeps the socket open, then checks how long the call took or what it
// logged.
struct FakeEngine {
  asio::io_context io;
  tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
  // Accepts one connection and reads its first line; the socket stays open while `socket` lives.
  std::string first_line(tcp::socket& socket) {
    socket = acceptor.accept();
    asio::streambuf buffer;
    asio::read_until(socket, buffer, '\n');
    return std::string(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
  }
};

TEST(ShutDownBlocking, WritesShutdownAndReturnsWhenTheEngineCloses) {
  auto& log = test_support::capture("korvane-client-test");
  // Drops entries captured earlier, so the final comparison sees just what this call logs.
  log.take();
  FakeEngine engine;
  auto call = std::async(std::launch::async, [port = engine.port()] { shut_down_blocking(port); });
  {
    // The end of this block closes the connection, which is what the call waits for; the reply
    // alone is not the end.
    tcp::socket socket(engine.io);
    EXPECT_EQ(engine.first_line(socket), "Shutdown\n");
    asio::write(socket, asio::buffer(std::string("Delta((ack:0,delta:Stopping))\n")));
  }
  ASSERT_EQ(call.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(log.take(),
            (std::vector<LogEvent>{{spdlog::level::info, "Korvane::engine::client", "engine shut down"}}));
}

TEST(ShutDownBlocking, GivesUpAfterSixSecondsOnAnEngineThatStaysOpen) {
  auto& log = test_support::capture("korvane-client-test");
  log.take();
  FakeEngine engine;
  const auto before = std::chrono::steady_clock::now();
  auto call = std::async(std::launch::async, [port = engine.port()] { shut_down_blocking(port); });
  // Declared after `call`, so it is destroyed first: if the assertion below returns early, the
  // connection closes before the future's destructor waits for the call.
  tcp::socket socket(engine.io);
  EXPECT_EQ(engine.first_line(socket), "Shutdown\n");
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 6s);
  EXPECT_EQ(log.take(), (std::vector<LogEvent>{{spdlog::level::warn, "Korvane::engine::client",
                                                "the engine did not shut down within 6s"}}));
}

TEST(ShutDownBlocking, ReturnsAtOnceWithoutAnEngine) {
  std::uint16_t port = 0;
  {
    FakeEngine closed;
    // Read while the acceptor is still bound. The block's end then frees the port, leaving a
    // number on which nothing listens.
    port = closed.port();
  }
  const auto before = std::chrono::steady_clock::now();
  shut_down_blocking(port);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

}  // namespace
}  // namespace engine::client
