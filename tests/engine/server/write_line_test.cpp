// A line, or several written together, goes out whole and in order over a loopback socket
// whether it fits the socket's buffer at once or must wait for the client to read, on a socket
// that cannot block and on one that can.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include "src/engine/server/connection.hpp"
#include "tests/engine/server/socket_pair.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

TEST(WriteLines, SeveralLinesArriveWholeAndInOrderWhereverAWriteStops) {
  const struct {
    const char* what;
    std::vector<std::size_t> lengths;
    bool non_blocking;
  } cases[] = {
      {"short lines, at once", {40, 700, 1, 700}, true},
      // Writes that stop inside a line, at a line's end and past several lines.
      {"lines larger than the socket's buffers between short ones",
       {700, 5u << 20, 3, 3, 3u << 20, 700, 1, 7u << 20},
       true},
      {"the same on a socket that may block", {700, 5u << 20, 3, 3u << 20, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_test::SocketPair pair;
    // One thread runs both ends, so a write that blocked on a full buffer would keep the reader
    // from ever emptying it.
    pair.ours.non_blocking(c.non_blocking);
    std::vector<std::string> lines;
    std::vector<asio::const_buffer> buffers;
    std::string expected;
    for (std::size_t n = 0; n < c.lengths.size(); ++n) {
      std::string line(c.lengths[n], static_cast<char>('a' + n));
      for (std::size_t i = 0; i < line.size(); i += 4093) line[i] = static_cast<char>('A' + (n + i) % 26);
      line.back() = '\n';
      expected += line;
      lines.push_back(std::move(line));
    }
    // Buffers only point at the strings' bytes, so they are made once the vector has stopped
    // growing: growth moves the strings, and a short one may keep its bytes inside the moved
    // object.
    for (const auto& line : lines) buffers.push_back(asio::buffer(line));
    std::string got(expected.size(), '\0');
    std::optional<boost::system::error_code> read_ec;
    // Completes without error only when got is full, so a missing byte leaves read_ec empty. Extra
    // bytes stay in the socket, where available() finds them.
    asio::async_read(pair.theirs, asio::buffer(got), [&](auto ec, std::size_t) { read_ec = ec; });
    std::optional<std::expected<void, std::string>> written;
    asio::co_spawn(pair.io, engine::server::write_lines(pair.ours, std::move(buffers)),
                   [&](std::exception_ptr e, auto result) {
                     // A failed assertion leaves only this handler; written then stays empty and
                     // the check after the run ends the test.
                     ASSERT_FALSE(e);
                     written = std::move(result);
                   });
    // Returns as soon as both the write and the read are done; the 20 seconds only bound a run
    // that hangs.
    pair.io.run_for(std::chrono::seconds(20));
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written) << written->error();
    ASSERT_TRUE(read_ec) << "the lines did not arrive whole";
    EXPECT_FALSE(*read_ec) << read_ec->message();
    EXPECT_TRUE(got == expected) << "a line was cut, repeated or moved";
    EXPECT_EQ(pair.theirs.available(), 0u) << "more than the lines was sent";
  }
}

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
    server_test::SocketPair pair;
    // Bound by reference, since the sockets must stay with the io context that runs them.
    auto& [io, ours, theirs] = pair;
    ours.non_blocking(c.non_blocking);

    std::string line(c.length, 'x');
    // The marks follow the position alone: byte 4093 becomes l, as 4093 % 26 is 11.
    for (std::size_t i = 0; i < line.size(); i += 4093) line[i] = static_cast<char>('a' + i % 26);
    line.back() = '\n';
    std::string got(line.size(), '\0');
    std::optional<boost::system::error_code> read_ec;
    asio::async_read(theirs, asio::buffer(got), [&](auto ec, std::size_t) { read_ec = ec; });
    std::optional<std::expected<void, std::string>> written;
    // The line is declared outside the coroutine and outlives the run below, so its bytes stay
    // valid while the write waits for the reader.
    asio::co_spawn(io, engine::server::write_line(ours, line), [&](std::exception_ptr e, auto result) {
      ASSERT_FALSE(e);
      written = std::move(result);
    });
    io.run_for(std::chrono::seconds(20));
    // Empty means the write never finished; a write that finished with an error is told apart by
    // the next check.
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written) << written->error();
    ASSERT_TRUE(read_ec) << "the line did not arrive whole";
    EXPECT_FALSE(*read_ec) << read_ec->message();
    EXPECT_TRUE(got == line);
    EXPECT_EQ(theirs.available(), 0u) << "more than the line was sent";
  }
}

}  // namespace
