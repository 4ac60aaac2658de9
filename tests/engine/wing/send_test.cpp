// Sending to a fake Wing console on loopback: the datagram byte for byte, the answer, silence.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "src/engine/wing/osc.hpp"
#include "src/engine/wing/send.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace engine::wing;
using namespace std::string_literals;

// A console on 127.0.0.1 at a free port. It takes the datagrams that arrive within a few
// seconds; for each, a stranger answers first (when asked) and then the console itself (when
// it has an answer). It stops after the first datagram.
class FakeConsole {
 public:
  explicit FakeConsole(std::optional<std::string> answer, bool stranger_first = false)
      : socket_(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::jthread([this, answer = std::move(answer), stranger_first] {
      std::vector<char> buffer(65536);
      udp::endpoint from;
      socket_.async_receive_from(asio::buffer(buffer), from, [&](const auto& ec, std::size_t n) {
        if (ec) return;
        received_.emplace_back(buffer.data(), n);
        if (stranger_first) {
          udp::socket stranger(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
          stranger.send_to(asio::buffer("/\0\0\0,s\0\0stranger\0\0\0\0"s), from);
        }
        if (answer) socket_.send_to(asio::buffer(*answer), from);
      });
      io_.run_for(std::chrono::seconds(5));
    });
  }

  std::uint16_t port() const { return socket_.local_endpoint().port(); }

  // The datagrams received, once the console has stopped.
  const std::vector<std::string>& received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  asio::io_context io_;
  udp::socket socket_;
  std::vector<std::string> received_;
  std::jthread thread_;
};

TEST(WingOsc, MessageBytes) {
  EXPECT_EQ(osc_str(""), "/\0\0\0,s\0\0\0\0\0\0"s);
  EXPECT_EQ(osc_str("abc"), "/\0\0\0,s\0\0abc\0"s);
  EXPECT_EQ(osc_str("abcd"), "/\0\0\0,s\0\0abcd\0\0\0\0"s);
  for (std::size_t len = 0; len < 20; ++len)
    EXPECT_EQ(osc_str(std::string(len, 'x')).size(), 8 + 4 * (len / 4 + 1)) << len;
}

TEST(WingSend, OneDatagramAndTheConsolesAnswer) {
  const std::string commands = "/ch.1.in.set.inv=1";
  FakeConsole console("/\0\0\0,s\0\0first\0\0\0ch.1 done\0\0\0"s, true);
  const auto reply = send("127.0.0.1", commands, console.port());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "ch.1 done");  // the stranger's answer was passed over
  ASSERT_EQ(console.received().size(), 1u);
  EXPECT_EQ(console.received()[0], "/\0\0\0,s\0\0/ch.1.in.set.inv=1\0\0"s);
}

TEST(WingSend, AnswerTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"no zero byte at all", "no zero byte at all"},
      {"\0\0\0\0"s, ""},
      {"ok\xff\0"s, "ok\xef\xbf\xbd"},  // invalid UTF-8 replaced
  };
  for (const auto& [answer, want] : cases) {
    FakeConsole console(answer);
    const auto reply = send("127.0.0.1", "/x", console.port());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, want);
  }
}

TEST(WingSend, SilentConsole) {
  FakeConsole console(std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  const auto reply = send("127.0.0.1", "/bus.1.in.set.inv=0", console.port());
  EXPECT_GE(std::chrono::steady_clock::now() - start, REPLY_WAIT);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "no reply from 127.0.0.1");
  EXPECT_EQ(console.received().size(), 1u);
}

}  // namespace
