#include "src/web/relay.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "src/kvn/unicode.hpp"
#include "src/logging/guard.hpp"
#include "src/logging/logging.hpp"
#include "src/proto/framing.hpp"
#include "src/web/deadline.hpp"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

const logging::Module log{"web"};

constexpr std::string_view TOO_MANY = "Too many remotes";

// The most bytes a browser's connection keeps waiting to be sent: a fraction of a frame, more
// than the link sends while the pump turns to the next one.
constexpr int UNSENT_LIMIT = 16 * 1024;
constexpr auto REFUSAL_CLOSE_WAIT = std::chrono::milliseconds(500);

}  // namespace

void Slot::put(std::string text) {
  bool had = false;
  {
    const std::scoped_lock hold(lock_);
    had = latest_.has_value();
    latest_ = std::move(text);
  }
  if (had) replaced_.fetch_add(1);
  arrived_.try_send(boost::system::error_code{});
}

std::optional<std::string> Slot::take() {
  const std::scoped_lock hold(lock_);
  return std::exchange(latest_, std::nullopt);
}

asio::awaitable<void> read_lines(std::shared_ptr<Link> link) {
  proto::BufReader<beast::tcp_stream> reader(link->engine);
  // The buffer keeps its capacity from line to line and each line leaves as a copy of its own
  // size: moving it out would grow a new buffer, copying as it goes, for every frames line.
  std::string line;
  for (;;) {
    if (line.capacity() > proto::kept_line_capacity) std::string().swap(line);
    line.clear();
    const auto read = co_await proto::read_line(reader, line);
    if (!read || *read == 0 || line.back() != '\n') break;
    line.pop_back();
    if (!kvn::detail::is_utf8(line)) break;
    if (std::string_view(line).starts_with(LIVE_FRAME)) {
      link->slot.put(line);
      continue;
    }
    const std::size_t size = line.size();
    const std::size_t before = link->queued.fetch_add(size);
    if (before != 0 && size <= BACKLOG_LIMIT && before + size > BACKLOG_LIMIT) {
      link->queued.store(std::numeric_limits<std::size_t>::max());
      break;
    }
    const auto [error] = co_await link->lines.async_send(boost::system::error_code{}, std::string(line),
                                                         asio::as_tuple(asio::use_awaitable));
    if (error) co_return;  // the pump is gone
    link->wake.try_send(boost::system::error_code{});
  }
  co_await link->lines.async_send(asio::error::eof, std::string(), asio::as_tuple(asio::use_awaitable));
  link->wake.try_send(boost::system::error_code{});
}

asio::awaitable<std::expected<void, std::string>> send(WebSocket& ws, std::string_view text, bool ping,
                                                       Clock::duration limit) {
  // The limit is this send's alone: the browser's reads, bound only by the silence rule, never
  // take it on.
  const Deadline deadline(beast::get_lowest_layer(ws).socket(), limit);
  boost::system::error_code error;
  if (ping) {
    const websocket::ping_data payload(text.data(), text.size());
    std::tie(error) = co_await ws.async_ping(payload, asio::as_tuple(asio::use_awaitable));
  } else {
    ws.text(true);
    std::size_t written = 0;
    std::tie(error, written) =
        co_await ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  }
  // Checked first: the close fails the read as well, which may report its failure first.
  if (deadline.passed()) co_return std::unexpected(std::string("the browser stopped reading"));
  if (error) co_return std::unexpected(error.message());
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> relay(WebSocket& ws, Web web) {
  const auto executor = co_await asio::this_coro::executor;
  auto link = std::make_shared<Link>(executor);
  const auto [connect_error] =
      co_await link->engine.async_connect(web.engine_addr, asio::as_tuple(asio::use_awaitable));
  if (connect_error) {
    // Dropped without a close frame: the browser sees the connection break.
    beast::get_lowest_layer(ws).socket().close();
    co_return std::unexpected(fmt::format("no engine: {}", connect_error.message()));
  }
  boost::system::error_code ignored;
  link->engine.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  // Live frames never queue, the socket's buffer included: a send ends only once the frame has
  // all but left, so a phone on a slow link is sent the newest frame it can take (the others are
  // replaced in the slot) and its heartbeat does not wait behind seconds of older ones. A failure
  // is ignored: the send buffer then takes what it will.
  ::setsockopt(beast::get_lowest_layer(ws).socket().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT,
               &UNSENT_LIMIT, sizeof UNSENT_LIMIT);

  // The read task ends on its own; its last act, even when aborted, is to let go of the link.
  auto reading = std::make_shared<Lines>(executor, 1);
  asio::co_spawn(executor, read_lines(link),
                 logging::log_on_failure(log, "web: an engine reader", [reading](std::exception_ptr) {
                   reading->try_send(boost::system::error_code{}, std::string());
                 }));

  auto reason = co_await pump(ws, web, *link);

  // Abort the read task and wait for it: it holds the engine connection's read half. Closing
  // (not cancelling) makes every later read fail too, should the task be between two reads.
  link->lines.close();
  link->engine.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  link->engine.socket().close(ignored);
  co_await reading->async_receive(asio::as_tuple(asio::use_awaitable));
  co_return reason;
}

asio::awaitable<void> accepted(WebSocket ws, Web web, Place place) {
  const auto reason = co_await relay(ws, std::move(web));
  if (reason) {
    log.info("web: a browser left");
  } else {
    log.info(fmt::format("web: a browser closed: {}", reason.error()));
  }
  (void)place;  // returned as this callback's last step
}

asio::awaitable<void> refused(WebSocket ws) {
  // A browser answers the close frame at once; one that keeps its connection without answering
  // is closed after this, not held as one of its address's connections.
  beast::get_lowest_layer(ws).expires_after(REFUSAL_CLOSE_WAIT);
  const websocket::close_reason reason(websocket::close_code::try_again_later, TOO_MANY);
  co_await ws.async_close(reason, asio::as_tuple(asio::use_awaitable));
}

}  // namespace web
