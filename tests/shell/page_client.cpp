/*
 * Coroutines that play the page's end of the edit channel, and the runner that drives them. A
 * scenario gets an open stream from connect_page, then reads batches and acknowledges them on it;
 * raw_exchange works below the WebSocket layer, where the server's plain answer can be seen. They
 * run on the executor of the coroutine that awaits them, so they advance only while run_scenario
 * turns its io_context.
 */
#include "tests/shell/page_client.hpp"

#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

namespace shell_test {

namespace beast = boost::beast;
using asio::use_awaitable;
using asio::ip::tcp;

asio::awaitable<Page> connect_page(std::uint16_t port, std::string target) {
  Page page(co_await asio::this_coro::executor);
  co_await beast::get_lowest_layer(page).async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                                       use_awaitable);
  co_await page.async_handshake(fmt::format("127.0.0.1:{}", port), target, use_awaitable);
  co_return page;
}

asio::awaitable<Message> read_message(Page& page) {
  beast::flat_buffer buffer;
  co_await page.async_read(buffer, use_awaitable);
  co_return Message{page.got_binary(), beast::buffers_to_string(buffer.data())};
}

asio::awaitable<void> send_ack(Page& page) {
  // The mode stays with the stream, so a test that wrote text before would otherwise send a text
  // message, which does not acknowledge.
  page.binary(true);
  co_await page.async_write(asio::buffer(std::string_view{}), use_awaitable);
}

asio::awaitable<std::string> raw_exchange(std::uint16_t port, std::string request) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), use_awaitable);
  co_await asio::async_write(socket, asio::buffer(request), use_awaitable);
  std::string answer;
  // The read ends only with an error, normally end of file; taken as a value, it leaves the bytes
  // received so far in the answer.
  [[maybe_unused]] auto [ec, n] =
      co_await asio::async_read(socket, asio::dynamic_buffer(answer), asio::as_tuple(use_awaitable));
  co_return answer;  // ends with eof: the server closed the connection
}

std::string upgrade_request(const std::string& target) {
  return fmt::format(
      "GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
      "Origin: vexa://index.html\r\n\r\n",
      target);
}

void run_scenario(std::function<asio::awaitable<void>()> scenario, std::chrono::seconds limit) {
  asio::io_context io;
  bool ended = false;
  std::exception_ptr failure;
  asio::co_spawn(io, scenario(), [&](std::exception_ptr e) {
    ended = true;
    failure = e;
  });
  // Returns early once no work is left, so the flag, not the time, tells whether the scenario
  // ended.
  io.run_for(limit);
  if (!ended) FAIL() << "the scenario did not end within " << limit.count() << " s";
  if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(use_awaitable);
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace shell_test
