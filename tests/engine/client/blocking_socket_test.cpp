// The blocking client's writes against a loopback peer that reads late or never.
#include "src/engine/client/blocking_socket.hpp"

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

namespace engine::client {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far more than the socket buffers of both ends hold, so the writer must wait for the reader.
const std::string LARGE(16u << 20, 'x');

TEST(ClientWrite, AFullSocketIsWaitedOnUntilThePeerReadsOrTheDeadline) {
  struct Case {
    const char* what;
    std::chrono::milliseconds read_after;  // negative: never read
    std::chrono::milliseconds deadline;
    bool written;
  };
  const Case cases[] = {
      {"the peer reads after a while", 300ms, 10s, true},
      {"the peer never reads", -1ms, 500ms, false},
  };
  for (const Case& c : cases) {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto connection = connect_loopback(acceptor.local_endpoint().port(), 2s);
    ASSERT_TRUE(connection) << c.what;
    tcp::socket peer = acceptor.accept();
    auto reader = std::async(std::launch::async, [&] {
      if (c.read_after < 0ms) return std::size_t{0};
      std::this_thread::sleep_for(c.read_after);
      std::string got(LARGE.size(), '\0');
      boost::system::error_code ec;
      return asio::read(peer, asio::buffer(got), ec);
    });
    const auto started = Clock::now();
    EXPECT_EQ(connection->write_all(LARGE, started + c.deadline), c.written) << c.what;
    { const Connection closed = std::move(*connection); }  // a reader still waiting sees the end
    if (c.written) {
      EXPECT_EQ(reader.get(), LARGE.size()) << c.what;
    } else {
      EXPECT_GE(Clock::now() - started, c.deadline - 10ms) << c.what;
    }
  }
}

}  // namespace
}  // namespace engine::client
