#include "shell/edit_server.hpp"

#include <utility>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "shell/edits_target.hpp"
#include "shell/log.hpp"
#include "shell/page_connection.hpp"
#include "src/logging/guard.hpp"

namespace vexa_desktop::edits {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr auto use = asio::as_tuple(asio::use_awaitable);

// The length of a Sec-WebSocket-Key: 16 bytes in Base64.
constexpr std::size_t websocket_key_length = 24;
// How long a server that cannot move waits before it tries again.
constexpr auto move_retry_pause = std::chrono::seconds(1);

struct Listener {
  ServerLocation location;
  tcp::acceptor acceptor;
};

// New keys and a listener on a port the system picks.
std::expected<Listener, std::string> start_server(asio::any_io_executor executor) {
  ServerLocation location;
  auto client_key = create_secure_key();
  if (!client_key) return std::unexpected(client_key.error());
  auto server_key = create_secure_key();
  if (!server_key) return std::unexpected(server_key.error());
  location.client_key = *client_key;
  location.server_key = *server_key;
  boost::system::error_code ec;
  tcp::acceptor acceptor(executor);
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) location.port = acceptor.local_endpoint(ec).port();
  if (ec)
    return std::unexpected(
        fmt::format("Failed to bind local TCP listener for edit socket: {}", ec.message()));
  return Listener{location, std::move(acceptor)};
}

// A refused request gets the status line and the text, no header fields; the connection then
// closes once the client has read it.
asio::awaitable<void> refuse(beast::tcp_stream& stream, const Refusal& refusal) {
  auto status = static_cast<http::status>(refusal.status);
  std::string answer = fmt::format("HTTP/1.1 {} {}\r\n\r\n{}", refusal.status,
                                   std::string_view(http::obsolete_reason(status)), refusal.text);
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(answer), use);
  if (ec) co_return;
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  // Closing with unread input would reset the connection and could lose the answer.
  char sink[512];  // any size: what it reads is thrown away
  for (;;) {
    auto [rec, got] = co_await stream.async_read_some(asio::buffer(sink), use);
    if (rec) break;
  }
}

// Everything the WebSocket opening itself requires; a request that misses any of it is
// refused by the handshake before its path is looked at.
bool is_websocket_opening(const http::request<http::empty_body>& request) {
  if (!websocket::is_upgrade(request) || request.count(http::field::host) == 0) return false;
  auto key = request.find(http::field::sec_websocket_key);
  auto version = request.find(http::field::sec_websocket_version);
  return key != request.end() && key->value().size() <= websocket_key_length && version != request.end() &&
         version->value() == "13";
}

asio::awaitable<void> handle_connection(tcp::socket socket, std::shared_ptr<EditShared> shared,
                                        std::chrono::milliseconds limit) {
  ServerLocation location = shared->location_copy();
  std::string client_text = encode_key_string(location.client_key);
  std::string server_text = encode_key_string(location.server_key);

  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  PageSocket page(std::move(socket));
  beast::tcp_stream& stream = beast::get_lowest_layer(page);
  stream.expires_after(limit);

  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  if (auto [ec, n] = co_await http::async_read(stream, buffer, parser, use); ec) {
    logs::edits.error(fmt::format("Error accepting websocket connection: {}", ec.message()));
    co_return;
  }
  auto request = parser.release();
  // A request that is no valid opening is refused by the handshake itself, below.
  if (is_websocket_opening(request)) {
    auto id = check_edits_target(request.target(), client_text);
    if (!id) {
      logs::edits.error(fmt::format("Error accepting websocket connection: {}", id.error().text));
      co_await refuse(stream, id.error());
      co_return;
    }
    if (auto [ec] = co_await page.async_accept(request, use); ec) {
      logs::edits.error(fmt::format("Error accepting websocket connection: {}", ec.message()));
      co_return;
    }
    stream.expires_never();
    co_await serve_page(std::move(page), *id, std::move(server_text), std::move(shared));
    co_return;
  }
  auto [ec] = co_await page.async_accept(request, use);
  logs::edits.error(
      fmt::format("Error accepting websocket connection: {}", ec ? ec.message() : "not an upgrade request"));
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<EditShared> shared,
                                  std::chrono::milliseconds limit) {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(use);
    if (!ec) {
      asio::co_spawn(executor, handle_connection(std::move(socket), shared, limit),
                     logging::log_on_failure(logs::edits, "edit connection"));
      continue;
    }
    if (ec == asio::error::interrupted) continue;
    if (ec == asio::error::operation_aborted) co_return;  // the server is stopping
    // Anything else moves the server: new keys, a new port; web views reconnect their pages.
    for (;;) {
      auto moved = start_server(executor);
      if (moved) {
        {
          std::lock_guard lock(shared->location_mutex);
          shared->location = moved->location;
        }
        shared->location_changed->fire();
        acceptor = std::move(moved->acceptor);
        break;
      }
      logs::edits.error(fmt::format("edit server cannot move: {}", moved.error()));
      asio::steady_timer pause(executor, move_retry_pause);
      co_await pause.async_wait(use);
    }
  }
}

}  // namespace

std::expected<std::unique_ptr<EditWebsocket>, std::string> EditWebsocket::start(Options options) {
  auto server = std::unique_ptr<EditWebsocket>(new EditWebsocket(std::make_shared<EditShared>(), options));
  auto listener = start_server(server->io_.get_executor());
  if (!listener) return std::unexpected(listener.error());
  server->shared_->location = listener->location;
  asio::co_spawn(server->io_,
                 accept_loop(std::move(listener->acceptor), server->shared_, options.handshake_limit),
                 logging::log_on_failure(logs::edits, "edit server's accept loop"));
  try {
    server->thread_ = std::jthread([io = &server->io_] {
      logging::run_guarded(logs::edits, "edit server's thread", [io] { io->run(); });
    });
  } catch (const std::system_error&) { return std::unexpected(std::string("failed to spawn thread")); }
  return server;
}

EditWebsocket::EditWebsocket(std::shared_ptr<EditShared> shared, Options options)
    : shared_(std::move(shared)), options_(options) {}

EditWebsocket::~EditWebsocket() {
  io_.stop();  // then the thread is joined as its member goes
}

std::string edits_path(const ServerLocation& location, std::uint32_t webview_id) {
  return fmt::format("ws://127.0.0.1:{}/{}/{}", location.port, webview_id,
                     encode_key_string(location.client_key));
}

}  // namespace vexa_desktop::edits
