// A line goes out whole over a loopback socket whether it fits the socket's buffer at once or
// must wait for the client to read, on a socket that cannot block and on one that can.
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include "src/engine/server/connection.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(WriteLine, ALineArrivesWholeWhetherItFitsAtOnceOrNot) {
  const struct {
    const char* what;
    std::size_t length;
    bool non_blocking;
  } cases[] = {
      {"a short line, at once", 200, true},
      {"a line larger than the socket's buffers, at once and then waiting", 16u << 20, true},
      {"a large line on a socket that may block, waiting only", 16u << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asio::io_context io;
    tcp::socket ours(io), theirs(io);
    tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    ours.connect(listener.local_endpoint());
    listener.accept(theirs);
    ours.non_blocking(c.non_blocking);

    std::string line(c.length, 'x');
    for (std::size_t i = 0; i < line.size(); i += 4093) line[i] = static_cast<char>('a' + i % 26);
    line.back() = '\n';
    std::string got(line.size(), '\0');
    std::optional<boost::system::error_code> read_ec;
    asio::async_read(theirs, asio::buffer(got), [&](auto ec, std::size_t) { read_ec = ec; });
    std::optional<std::expected<void, std::string>> written;
    asio::co_spawn(io, engine::server::write_line(ours, line), [&](std::exception_ptr e, auto result) {
      ASSERT_FALSE(e);
      written = std::move(result);
    });
    io.run_for(std::chrono::seconds(20));
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written) << written->error();
    ASSERT_TRUE(read_ec) << "the line did not arrive whole";
    EXPECT_FALSE(*read_ec) << read_ec->message();
    EXPECT_TRUE(got == line);
    EXPECT_EQ(theirs.available(), 0u) << "more than the line was sent";
  }
}

}  // namespace
