// A send to a browser has a time limit of its own: a read of the browser begun while a frame
// was being sent is not cut when that limit passes, and a send the browser does not take in
// time ends with "the browser stopped reading". A browser's WebSocket and a client on loopback
// in this process, with a short limit.
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "src/web/relay.hpp"
#include "tests/support/rethrow.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;

// The limit a browser that stops reading meets; the healthy browser's send has a longer one, which
// its frame takes well within on a loaded machine, and whose passing the test then waits out.
constexpr auto LIMIT = 300ms;
constexpr auto HEALTHY_LIMIT = 1s;
constexpr auto WAIT_LIMIT = 10s;
// Small socket buffers on both ends, so that a large message waits for the client's reads.
constexpr int SMALL_BUFFER = 4096;

class Send : public testing::Test {
 protected:
  void SetUp() override {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client_socket(io);
    client_socket.open(tcp::v4());
    ::setsockopt(client_socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &SMALL_BUFFER, sizeof SMALL_BUFFER);
    client_socket.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();
    ::setsockopt(accepted.native_handle(), SOL_SOCKET, SO_SNDBUF, &SMALL_BUFFER, sizeof SMALL_BUFFER);
    server.emplace(web::BrowserStream(beast::tcp_stream(std::move(accepted))));
    client.emplace(std::move(client_socket));
    bool accepted_ws = false;
    bool shook = false;
    server->async_accept([&](boost::system::error_code error) { accepted_ws = !error; });
    client->async_handshake("studio.local", "/ws", [&](boost::system::error_code error) { shook = !error; });
    ASSERT_TRUE(run_until([&] { return accepted_ws && shook; }));
  }

  // Runs the handlers until `done()` holds or `limit` passes.
  template <class Done>
  bool run_until(Done done, std::chrono::milliseconds limit = WAIT_LIMIT) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) io.run_one_for(10ms);
    return done();
  }

  // Starts a read of the browser's next frame.
  void read_browser() {
    server->async_read(from_browser, [this](boost::system::error_code error, std::size_t) { read = error; });
  }

  // Starts a send of `text` from the server.
  void send(std::string text, std::chrono::milliseconds limit = LIMIT) {
    asio::co_spawn(
        io,
        [this, text = std::move(text), limit]() -> asio::awaitable<void> {
          sent = co_await web::send(*server, text, false, limit);
        },
        test_support::rethrow);
  }

  asio::io_context io;
  // Keeps the handlers' loop running between the waits of a test.
  asio::executor_work_guard<asio::io_context::executor_type> busy{io.get_executor()};
  std::optional<web::WebSocket> server;
  std::optional<websocket::stream<tcp::socket>> client;
  std::optional<std::expected<void, std::string>> sent;
  std::optional<boost::system::error_code> read;
  beast::flat_buffer from_browser;
};

TEST_F(Send, AReadBegunWhileAFrameIsSentKeepsNoLimitOfIt) {
  // A frame larger than both buffers: the client takes it over several reads, after the server
  // has begun to read the browser.
  const std::string frame = "Frames(" + std::string(256 << 10, 'f') + ")";
  send(frame, HEALTHY_LIMIT);
  io.poll();  // the send begins and waits for the client
  read_browser();
  beast::flat_buffer got;
  bool received = false;
  client->async_read(got, [&](boost::system::error_code error, std::size_t) { received = !error; });
  ASSERT_TRUE(run_until([&] { return sent && received; }));
  ASSERT_TRUE(*sent) << sent->error();
  EXPECT_EQ(got.size(), frame.size());

  // Quiet past the send's limit, which checks that nothing happens: the browser is healthy, and
  // its read goes on.
  run_until([&] { return read.has_value(); }, 3 * HEALTHY_LIMIT);
  EXPECT_FALSE(read) << "the browser's read was cut: " << read->message();

  client->text(true);
  bool wrote = false;
  client->async_write(asio::buffer(std::string("pong")),
                      [&](boost::system::error_code error, std::size_t) { wrote = !error; });
  ASSERT_TRUE(run_until([&] { return wrote && read.has_value(); }));
  EXPECT_FALSE(*read) << read->message();
  EXPECT_EQ(beast::buffers_to_string(from_browser.data()), "pong");
}

TEST_F(Send, ASendTheBrowserDoesNotTakeInTimeEndsIt) {
  read_browser();
  const auto began = std::chrono::steady_clock::now();
  send(std::string(8 << 20, 'f'));  // the client never reads
  ASSERT_TRUE(run_until([&] { return sent.has_value(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - began, LIMIT);
  ASSERT_FALSE(*sent);
  EXPECT_EQ(sent->error(), "the browser stopped reading");
  // The connection is closed: the browser's read ends too.
  EXPECT_TRUE(run_until([&] { return read.has_value(); }));
}

}  // namespace
