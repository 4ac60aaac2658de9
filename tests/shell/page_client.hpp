#pragma once
// A page's side of the edit channel for tests: a real WebSocket client on loopback, driven by
// coroutines on the test's own io_context.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace shell_test {

namespace asio = boost::asio;
using Page = boost::beast::websocket::stream<boost::beast::tcp_stream>;

struct Message {
  bool binary = false;
  std::string bytes;
  bool operator==(const Message&) const = default;
};

// Opens the channel with the target; throws when the handshake fails.
asio::awaitable<Page> connect_page(std::uint16_t port, std::string target);

// One message; throws when the connection ends.
asio::awaitable<Message> read_message(Page& page);

// The acknowledgement: an empty binary message.
asio::awaitable<void> send_ack(Page& page);

// Writes `request` on a plain TCP connection and returns everything the server sends until it
// closes the connection.
asio::awaitable<std::string> raw_exchange(std::uint16_t port, std::string request);

// A WebSocket opening request for `target`, as a browser sends it.
std::string upgrade_request(const std::string& target);

// Runs the scenario to its end on a fresh io_context; throws its exception, and fails when it
// has not ended after a generous limit.
void run_scenario(std::function<asio::awaitable<void>()> scenario,
                  std::chrono::seconds limit = std::chrono::seconds(60));

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration);

std::vector<std::uint8_t> bytes_of(const std::string& text);

}  // namespace shell_test
