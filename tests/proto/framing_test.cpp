#include "src/proto/framing.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tests/support/rethrow.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// What one read_line gave: the line, or the error's text.
using Result = std::variant<std::string, std::string>;  // index 0 line, 1 error

Result line(std::string text) { return Result(std::in_place_index<0>, std::move(text)); }
Result error(std::string text) { return Result(std::in_place_index<1>, std::move(text)); }

// The line limit the tests read with: the engine's 64 MiB would cost each test that much.
constexpr std::size_t longest = 64;

// Sends `bytes` over a real loopback connection and closes it; reads the other end line by
// line (each time into a buffer holding `held`, with lines of at most `longest` bytes) until
// the end, an error or `max_lines`.
std::vector<Result> read_lines(const std::string& bytes, std::string held = {}, int max_lines = 100) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto port = acceptor.local_endpoint().port();

  std::thread peer([&bytes, port] {
    asio::io_context peer_io;
    tcp::socket s(peer_io);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    boost::system::error_code ec;
    asio::write(s, asio::buffer(bytes), ec);
    s.shutdown(tcp::socket::shutdown_send, ec);
    // Wait for the reader to close, so unread bytes are never reset away.
    char sink[256];
    while (!ec) s.read_some(asio::buffer(sink), ec);
  });

  std::vector<Result> results;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
        proto::BufReader reader(socket);
        std::string buffer;
        for (int i = 0; i < max_lines; ++i) {
          buffer = held;
          auto n = co_await proto::read_line(reader, buffer, longest);
          if (!n) {
            results.push_back(error(n.error().message()));
            break;
          }
          if (*n == 0) break;
          EXPECT_EQ(*n, buffer.size() - held.size());
          results.push_back(line(buffer));
        }
      },
      test_support::rethrow);
  io.run();
  peer.join();
  return results;
}

}  // namespace

TEST(ReadLine, SplitsAStreamIntoLinesKeepingTheLineFeed) {
  const auto results = read_lines("Start\nStop\n\nSetDelay(1.5)\nlast without feed");
  EXPECT_EQ(results, (std::vector<Result>{line("Start\n"), line("Stop\n"), line("\n"),
                                          line("SetDelay(1.5)\n"), line("last without feed")}));
  EXPECT_TRUE(read_lines("").empty());  // 0 at once: the peer closed
}

TEST(ReadLine, AcceptsTheLimitAndNotOneByteMore) {
  const std::string full(longest, 'x');
  auto results = read_lines(full + "\nnext\n");
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(results[0].index(), 0u);
  EXPECT_EQ(std::get<0>(results[0]).size(), longest + 1);
  EXPECT_EQ(std::get<0>(results[0]).back(), '\n');
  EXPECT_EQ(results[1], line("next\n"));

  results = read_lines(full + "y\nnext\n");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], error("a line over 64 bytes"));

  // An over-long last line without a feed fails too, rather than passing as a line.
  results = read_lines(full + "y");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], error("a line over 64 bytes"));
}

TEST(ReadLine, CountsWhatTheBufferAlreadyHolds) {
  EXPECT_EQ(read_lines("xy\n", "pre", 1), (std::vector<Result>{line("prexy\n")}));

  // Five bytes of room left: the line cannot end within the limit.
  const std::string held(longest - 4, 'h');
  EXPECT_EQ(read_lines("abcdefgh\n", held, 1), (std::vector<Result>{error("a line over 64 bytes")}));
  // The same room is enough for a line that ends in it.
  auto results = read_lines("abcd\n", held, 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(std::get<0>(results[0]).size(), longest + 1);

  // A buffer already at or past the limit leaves no room: nothing more is read, and an
  // unfinished line in it is over-long.
  EXPECT_TRUE(read_lines("abcd\n", std::string(longest, 'h') + "\n", 1).empty());
  EXPECT_EQ(read_lines("abcd\n", std::string(longest + 2, 'h'), 1),
            (std::vector<Result>{error("a line over 64 bytes")}));
}

TEST(OverCap, IsTheInvalidDataErrorOfTheEnginesLimit) {
  EXPECT_EQ(proto::max_line, 67'108'864u);
  EXPECT_EQ(proto::max_read, 67'108'865u);
  const std::error_code e = proto::over_cap();
  EXPECT_EQ(e.message(), "a line over 64 MiB");
  EXPECT_EQ(e, std::errc::bad_message);
  EXPECT_EQ(proto::over_cap(2u << 20).message(), "a line over 2 MiB");
}
