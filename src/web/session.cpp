#include "src/web/session.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "api/key.hpp"
#include "src/web/files.hpp"
#include "src/web/fixed_routes.hpp"
#include "src/web/guard.hpp"
#include "src/web/gzip.hpp"
#include "src/web/relay.hpp"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

using namespace std::chrono_literals;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// A request's head must arrive whole within this time of the connection's turning to it: an
// idle connection and a client that sends its head slowly both end there, and hold little.
constexpr auto HEAD_TIME = 5s;
// The rest of a request, and each answer or upgrade.
constexpr auto REQUEST_TIME = 15s;
constexpr std::uint32_t HEADER_LIMIT = 16 * 1024;
constexpr std::uint64_t BODY_LIMIT = 1u << 20;
// One byte under 64 MiB: an Import text may be that long.
constexpr std::size_t MESSAGE_LIMIT = (64u << 20) - 1;
constexpr std::string_view TOKEN_PARAMETER = "k";
// The browser learns only that pairing is impossible; the reason, naming local paths, is logged.
constexpr std::string_view NO_TOKEN = "This web remote has no pairing token";

std::optional<std::string_view> header(const Request& request, http::field field) {
  const auto found = request.find(field);
  if (found == request.end()) return std::nullopt;
  return std::string_view(found->value().data(), found->value().size());
}

// Headers every answer of the server carries besides its own.
void harden(Response& response) {
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Content-Security-Policy", "frame-ancestors 'none'");
}

Response empty(const Request& request, http::status status) {
  Response response(status, request.version());
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

Response from_reply(const Request& request, Reply reply) {
  Response response(static_cast<http::status>(reply.status), request.version());
  response.keep_alive(request.keep_alive());
  if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
  if (reply.cache_control) response.set(http::field::cache_control, *reply.cache_control);
  const auto accept = header(request, http::field::accept_encoding);
  if (accept && accepts_gzip(*accept) && worth_compressing(reply.content_type, reply.body.size())) {
    reply.body = gzip(reply.body);
    response.set(http::field::content_encoding, "gzip");
    response.set(http::field::vary, "accept-encoding");
  }
  response.body() = std::move(reply.body);
  response.prepare_payload();
  if (request.method() == http::verb::head) response.body().clear();
  harden(response);
  return response;
}

Response not_allowed(const Request& request) {
  Response response(http::status::method_not_allowed, request.version());
  response.keep_alive(request.keep_alive());
  response.set(http::field::allow, "GET,HEAD");
  response.prepare_payload();
  harden(response);
  return response;
}

Response text(const Request& request, http::status status, std::string_view body) {
  return from_reply(request, Reply{static_cast<unsigned>(status), std::string(TEXT_PLAIN), std::nullopt,
                                   std::string(body)});
}

// The value of one query parameter of a request target, as sent.
std::optional<std::string_view> query_value(std::string_view target, std::string_view name) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      return equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    }
  }
  return std::nullopt;
}

bool valid_handshake(const Request& request) {
  if (!websocket::is_upgrade(request)) return false;
  const auto version = header(request, http::field::sec_websocket_version);
  return version && *version == "13" && request.count(http::field::sec_websocket_key) > 0;
}

std::string peer_of(const beast::tcp_stream& stream) {
  boost::system::error_code error;
  const auto peer = stream.socket().remote_endpoint(error);
  return error ? std::string() : peer.address().to_string();
}

// The page files: read on a blocking thread, at most 16 at once.
asio::awaitable<Reply> page_file(const Web& web, std::string target) {
  auto read = [web, target]() -> asio::awaitable<Reply> {
    // Given back however the read ends: a read that throws must not keep its permit.
    struct Permit {
      std::counting_semaphore<FILE_READS>& reads;
      explicit Permit(std::counting_semaphore<FILE_READS>& r) : reads(r) { reads.acquire(); }
      ~Permit() { reads.release(); }
    } permit(web.shared->file_reads);
    co_return file_reply(web.page_dir, target);
  };
  co_return co_await asio::co_spawn(web.blocking, read(), asio::use_awaitable);
}

asio::awaitable<Response> route(const Web& web, const Request& request) {
  const std::string_view target(request.target().data(), request.target().size());
  const std::string_view path = target.substr(0, target.find('?'));
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  if (path == "/version" || path == "/manifest.json" || path == "/icon.png") {
    if (!get) co_return not_allowed(request);
    co_return from_reply(request, path == "/version"         ? version()
                                  : path == "/manifest.json" ? manifest()
                                                             : icon());
  }
  auto reply = co_await page_file(web, std::string(target));
  co_return from_reply(request, std::move(reply));
}

// The WebSocket route: handshake, pairing token, connect bucket, place. Runs the browser's
// whole relay when it admits it; the answer to write otherwise.
asio::awaitable<std::optional<Response>> upgrade(beast::tcp_stream& stream, const Web& web,
                                                 Request& request) {
  if (request.method() != http::verb::get && request.method() != http::verb::head)
    co_return not_allowed(request);
  // A browser always names the host it reached; only requests that do are let near the engine.
  const auto host = header(request, http::field::host);
  if (!host || !visible_ascii(*host)) co_return empty(request, http::status::forbidden);
  if (!valid_handshake(request))
    co_return text(request, http::status::bad_request, "Not a WebSocket handshake");

  const auto now = Clock::now();
  Shared& shared = *web.shared;
  const std::string peer = peer_of(stream);
  const std::string_view target(request.target().data(), request.target().size());
  const auto presented = query_value(target, TOKEN_PARAMETER);
  if (shared.refusals.blocked(peer, now)) {
    shared.refusals.note(fmt::format("a browser at {}: too many wrong pairing tokens", peer), now);
    co_return empty(request, http::status::forbidden);
  }
  if (!shared.token) {
    // The browser is not at fault: no failure is counted against its address.
    shared.refusals.note(fmt::format("a browser at {}: no pairing token ({})", peer, shared.token.error()),
                         now);
    co_return text(request, http::status::service_unavailable, NO_TOKEN);
  }
  if (!presented || !api::key_text_matches(*presented, *shared.token)) {
    shared.refusals.failed(peer, now);
    shared.refusals.note(fmt::format("a browser at {}: {} pairing token", peer, presented ? "wrong" : "no"),
                         now);
    co_return empty(request, http::status::forbidden);
  }
  bool admitted_connect = false;
  {
    const std::scoped_lock hold(shared.connect_bucket.lock);
    admitted_connect = shared.connect_bucket.bucket.take(now, 1);
  }
  if (!admitted_connect) {
    auto refusal = text(request, http::status::service_unavailable, "Too many connects");
    refusal.keep_alive(false);
    co_return refusal;
  }

  stream.expires_never();
  WebSocket ws(std::move(stream));
  const bool place = shared.places.try_acquire();
  if (place) ws.read_message_max(MESSAGE_LIMIT);
  // One frame per message: Beast otherwise cuts a 55 KB frames line into 4 KiB frames, each
  // its own write and wake-up, thirty times a second per browser.
  ws.auto_fragment(false);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set("X-Content-Type-Options", "nosniff"); }));
  beast::get_lowest_layer(ws).expires_after(REQUEST_TIME);
  const auto [error] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
  beast::get_lowest_layer(ws).expires_never();
  if (!place) {
    if (!error) co_await refused(std::move(ws));
    co_return std::nullopt;
  }
  Place held(web.shared);
  if (error) co_return std::nullopt;  // the switch did not complete: the place returns at once
  co_await accepted(std::move(ws), web, std::move(held));
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<void> session(beast::tcp_stream stream, Web web) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(HEADER_LIMIT);
    parser.body_limit(BODY_LIMIT);
    stream.expires_after(HEAD_TIME);
    const auto [head_error, head_size] =
        co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (head_error) co_return;
    if (!parser.is_done()) {
      stream.expires_after(REQUEST_TIME);
      const auto [body_error, body_size] =
          co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
      if (body_error) co_return;
    }
    Request request = parser.release();

    std::optional<Response> response;
    if (!guard_passes(header(request, http::field::host), header(request, http::field::origin))) {
      response.emplace(http::status::forbidden, request.version());
      response->keep_alive(request.keep_alive());
      response->prepare_payload();
    } else {
      const std::string_view target(request.target().data(), request.target().size());
      if (target.substr(0, target.find('?')) == "/ws") {
        response = co_await upgrade(stream, web, request);
        if (!response) co_return;  // the connection went to the WebSocket
      } else {
        response = co_await route(web, request);
      }
    }
    stream.expires_after(REQUEST_TIME);
    const bool keep = response->keep_alive();
    const auto [write_error, written] =
        co_await http::async_write(stream, *response, asio::as_tuple(asio::use_awaitable));
    if (write_error || !keep) break;
  }
  boost::system::error_code ignored;
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace web
