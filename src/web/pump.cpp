// The pump of one browser: engine lines and live frames out, commands in, the heartbeat, the
// rate limits and the statistics line.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "src/logging/guard.hpp"
#include "src/logging/logging.hpp"
#include "src/web/deadline.hpp"
#include "src/web/relay.hpp"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace asio::experimental::awaitable_operators;

namespace {

const logging::Module log{"web"};

constexpr auto PING_PERIOD = 3s;
constexpr auto SILENCE = 15s;
constexpr auto STATS_PERIOD = 10s;
constexpr double STATS_SECONDS = 10.0;
constexpr auto ENGINE_WRITE_DEADLINE = 15s;
constexpr std::string_view PING_TEXT = "ping";

// A browser's frame as its reader hands it over.
struct Incoming {
  enum class Kind { text, binary, closed, failed } kind = Kind::closed;
  std::string data;                 // the text, or the error's text
  boost::system::error_code error;  // why a failed stream failed
};

struct Stats {
  std::uint64_t bytes_down = 0;
  std::uint64_t frames_sent = 0;
  std::uint64_t lines_up = 0;
  Clock::duration worst_ping{};
  Clock::duration worst_pong{};
  std::uint64_t passes = 0;
  double slowest_pass = 0;
  double slowest_parse = 0;
};

struct PumpState {
  std::uint64_t browser = 0;
  Clock::time_point started;
  Clock::time_point last_heard;
  Bucket bucket;
  Bucket heavy_bucket;
  std::optional<Clock::time_point> ping_sent;
  Stats stats;
};

std::uint64_t saturating_count(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(value);
}

long long whole_ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Whether a frame is the reader's last: the stream ended or failed.
bool last_frame(const Incoming& in) {
  return in.kind == Incoming::Kind::closed || in.kind == Incoming::Kind::failed;
}

// Whether the stream's end means the browser left: it closed, or reset its connection (a socket
// closed with data still unread) as a closed tab or a lost phone does.
bool left(const Incoming& in) {
  return in.kind == Incoming::Kind::closed ||
         (in.kind == Incoming::Kind::failed && in.error == asio::error::connection_reset);
}

// The browser's frames, one at a time: the reader waits for the pump to take each.
struct Inbox {
  explicit Inbox(const asio::any_io_executor& executor) : taken(executor, 1) {}
  std::optional<Incoming> frame;
  Signal taken;
};

// Reads the browser's frames into the inbox until the stream ends; the last frame it hands over
// is `closed` or `failed`, after which it touches nothing of the pump.
asio::awaitable<void> read_browser(WebSocket& ws, Inbox& inbox, Signal& wake) {
  for (;;) {
    beast::flat_buffer buffer;
    const auto [error, size] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    Incoming in;
    if (error == websocket::error::closed || error == asio::error::eof) {
      in.kind = Incoming::Kind::closed;
    } else if (error) {
      in.kind = Incoming::Kind::failed;
      in.data = error.message();
      in.error = error;
    } else {
      in.kind = ws.got_text() ? Incoming::Kind::text : Incoming::Kind::binary;
      in.data = beast::buffers_to_string(buffer.data());
    }
    const bool last = last_frame(in);
    inbox.frame = std::move(in);
    wake.try_send(boost::system::error_code{});
    if (last) co_return;
    while (inbox.frame) co_await inbox.taken.async_receive(asio::as_tuple(asio::use_awaitable));
  }
}

class Pump {
 public:
  Pump(WebSocket& ws, const Web& web, Link& link, const asio::any_io_executor& executor)
      : ws_(ws), web_(web), link_(link), inbox_(executor), wait_(executor) {}

  asio::awaitable<std::expected<void, std::string>> run();

 private:
  // What polling one source came to.
  struct Step {
    bool handled = false;
    bool ended = false;
    std::expected<void, std::string> outcome;
  };
  static Step end(std::expected<void, std::string> outcome) { return {true, true, std::move(outcome)}; }
  static Step end(std::string reason) { return end(std::unexpected(std::move(reason))); }
  static Step handled() { return {true, false, {}}; }

  asio::awaitable<std::expected<void, std::string>> loop();
  asio::awaitable<Step> from_browser();
  asio::awaitable<Step> from_engine();
  asio::awaitable<Step> live_frame();
  // Whether the browser has gone: its close frame came, or its reader handed over its last frame.
  bool browser_gone() const { return closed_ || (inbox_.frame && last_frame(*inbox_.frame)); }
  asio::awaitable<std::expected<void, std::string>> on_text(const std::string& text);
  // Charges one token, going into debt, and waits the debt off with a "ping" every 3 s.
  asio::awaitable<std::expected<void, std::string>> throttle(Bucket& b, std::mutex* lock);
  asio::awaitable<std::expected<void, std::string>> write_engine(const std::string& text);
  asio::awaitable<std::expected<void, std::string>> ping_tick();
  void heartbeat_numbers(const std::string& text);
  void statistics();
  asio::awaitable<std::expected<void, std::string>> send_counted(std::string_view text);
  // Notes a failed send for the end's reason (see run); gives `sent` back.
  std::expected<void, std::string> noted(std::expected<void, std::string> sent);

  WebSocket& ws_;
  const Web& web_;
  Link& link_;
  Inbox inbox_;
  asio::steady_timer wait_;
  Clock::time_point next_ping_;
  Clock::time_point next_stats_;
  PumpState s_;
  bool closed_ = false;  // the browser sent its close frame
  bool reader_done_ = false;
  // A write to the browser failed: often only because the reader failed the stream first on
  // a protocol error, which then names the end better than the failed write.
  bool write_failed_ = false;
  // The failed write was aborted: the stream had already ended under the reader, so a browser
  // that the reader saw leave has left, whatever the write said. (A write into a connection the
  // browser reset or ended does not fail: its stream leaves that to the reader.)
  bool write_aborted_ = false;
};

asio::awaitable<std::expected<void, std::string>> Pump::run() {
  const auto now = Clock::now();
  s_.browser = web_.shared->browsers.fetch_add(1) + 1;
  s_.started = now;
  s_.last_heard = now;
  s_.bucket = Bucket::full(web_.browser_rate, web_.browser_cap, now);
  s_.heavy_bucket = Bucket::full(web_.heavy_rate, web_.heavy_cap, now);
  next_ping_ = now + PING_PERIOD;
  next_stats_ = now + STATS_PERIOD;

  // Every frame counts as heard; a pong of 8 bytes carries a ping's send time. A close frame
  // ends the pump at once: the WebSocket layer would go on to wait for the browser to close its
  // connection, which a browser need not do, and the place would wait with it.
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
    const auto at = Clock::now();
    s_.last_heard = at;
    if (kind == websocket::frame_type::close) {
      closed_ = true;
      link_.wake.try_send(boost::system::error_code{});
      return;
    }
    if (kind != websocket::frame_type::pong || payload.size() != 8) return;
    std::uint64_t sent_us = 0;
    for (const char c : payload) sent_us = (sent_us << 8) | static_cast<unsigned char>(c);
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(at - s_.started);
    const auto trip = since.count() > static_cast<long long>(sent_us)
                          ? Clock::duration(since - std::chrono::microseconds(sent_us))
                          : Clock::duration::zero();
    s_.stats.worst_ping = std::max(s_.stats.worst_ping, trip);
  });

  const auto executor = co_await asio::this_coro::executor;
  // A reader that throws is logged and counts as a failed stream, so the wait below ends.
  asio::co_spawn(executor, read_browser(ws_, inbox_, link_.wake),
                 logging::log_on_failure(log, "web: a browser's reader", [this](std::exception_ptr error) {
                   if (!error) return;
                   Incoming failed;
                   failed.kind = Incoming::Kind::failed;
                   failed.data = "the reader failed";
                   inbox_.frame = std::move(failed);
                   link_.wake.try_send(boost::system::error_code{});
                 }));
  auto reason = co_await loop();

  // The pump's end drops the WebSocket; its reader ends with the stream, and is waited for.
  boost::system::error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).socket().close(ignored);
  while (!reader_done_) {
    if (auto in = std::exchange(inbox_.frame, std::nullopt)) {
      reader_done_ = last_frame(*in);
      if (write_failed_ && in->kind == Incoming::Kind::failed && in->error != asio::error::operation_aborted)
        reason = left(*in) ? std::expected<void, std::string>{} : std::unexpected(std::move(in->data));
      else if (write_aborted_ && left(*in))
        reason = std::expected<void, std::string>{};
      inbox_.taken.try_send(boost::system::error_code{});
    }
    if (!reader_done_) co_await link_.wake.async_receive(asio::as_tuple(asio::use_awaitable));
  }
  ws_.control_callback();
  co_return reason;
}

asio::awaitable<std::expected<void, std::string>> Pump::loop() {
  std::minstd_rand random(std::random_device{}());
  std::array<int, 3> order{0, 1, 2};
  for (;;) {
    if (closed_) co_return std::expected<void, std::string>{};
    // A browser that has gone ends the pump before anything is sent to it: the send would fail.
    if (browser_gone()) co_return (co_await from_browser()).outcome;
    const auto now = Clock::now();
    if (now >= next_ping_) {
      next_ping_ += PING_PERIOD;
      if (auto ticked = co_await ping_tick(); !ticked) co_return ticked;
      continue;
    }
    if (now >= next_stats_) {
      next_stats_ += STATS_PERIOD;
      statistics();
      continue;
    }
    // No source has priority: each turn asks them in a fresh random order.
    std::shuffle(order.begin(), order.end(), random);
    Step step;
    for (const int source : order) {
      // One await per statement: this compiler mishandles co_await inside a conditional expression.
      if (source == 0) {
        step = co_await from_browser();
      } else if (source == 1) {
        step = co_await from_engine();
      } else {
        step = co_await live_frame();
      }
      if (step.handled) break;
    }
    if (step.ended) co_return step.outcome;
    if (step.handled) continue;
    // Losing the wake-up to the timer loses nothing: every source is asked again.
    wait_.expires_at(std::min(next_ping_, next_stats_));
    co_await (link_.wake.async_receive(asio::as_tuple(asio::use_awaitable)) ||
              wait_.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
}

asio::awaitable<Pump::Step> Pump::from_browser() {
  std::optional<Incoming> got = std::exchange(inbox_.frame, std::nullopt);
  if (!got) co_return Step{};
  inbox_.taken.try_send(boost::system::error_code{});
  if (last_frame(*got)) {
    reader_done_ = true;
    if (left(*got)) co_return end(std::expected<void, std::string>{});
    co_return end(std::move(got->data));
  }
  if (got->kind == Incoming::Kind::binary) co_return end("a binary frame");
  s_.last_heard = Clock::now();
  if (auto passed = co_await on_text(got->data); !passed) co_return end(std::move(passed));
  co_return handled();
}

asio::awaitable<Pump::Step> Pump::from_engine() {
  std::optional<std::pair<boost::system::error_code, std::string>> got;
  link_.lines.try_receive(
      [&got](boost::system::error_code error, std::string line) { got.emplace(error, std::move(line)); });
  if (!got) co_return Step{};
  if (got->first) {
    co_return end(link_.queued.load() > BACKLOG_LIMIT ? "too far behind the engine" : "the engine went away");
  }
  link_.queued.fetch_sub(got->second.size());
  if (auto sent = co_await send_counted(got->second); !sent) co_return end(std::move(sent));
  co_return handled();
}

asio::awaitable<Pump::Step> Pump::live_frame() {
  auto frame = link_.slot.take();
  if (!frame) co_return Step{};
  ++s_.stats.frames_sent;
  if (auto sent = co_await send_counted(*frame); !sent) co_return end(std::move(sent));
  co_return handled();
}

asio::awaitable<std::expected<void, std::string>> Pump::send_counted(std::string_view text) {
  s_.stats.bytes_down += text.size();
  auto reason = co_await send(ws_, text);
  co_return noted(std::move(reason));
}

std::expected<void, std::string> Pump::noted(std::expected<void, std::string> sent) {
  static const std::string ABORTED = boost::system::error_code(asio::error::operation_aborted).message();
  if (!sent) {
    write_failed_ = true;
    write_aborted_ = sent.error() == ABORTED;
  }
  return sent;
}

asio::awaitable<std::expected<void, std::string>> Pump::ping_tick() {
  const auto now = Clock::now();
  if (now - s_.last_heard > SILENCE) co_return std::unexpected(std::string("the browser went silent"));
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - s_.started).count();
  std::array<char, 8> payload{};
  for (int i = 0; i < 8; ++i)
    payload[i] = static_cast<char>((static_cast<std::uint64_t>(since) >> (56 - 8 * i)) & 0xFF);
  auto pinged = co_await send(ws_, std::string_view(payload.data(), payload.size()), true);
  if (auto sent = noted(std::move(pinged)); !sent) co_return sent;
  if (!s_.ping_sent) s_.ping_sent = now;
  co_return co_await send_counted(PING_TEXT);
}

void Pump::statistics() {
  Stats& st = s_.stats;
  const auto replaced = link_.slot.take_replaced();
  log.info(fmt::format(
      "web: browser {}: {:.0f} kB/s down, {:.1f} frames/s sent, {:.1f} replaced/s, {:.1f} lines/s up, worst "
      "ping {} "
      "ms; page: worst pong {} ms, passes {:.1f}/s, slowest pass {:.0f} ms, slowest parse {:.0f} ms",
      s_.browser, static_cast<double>(st.bytes_down) / STATS_SECONDS / 1000.0,
      static_cast<double>(st.frames_sent) / STATS_SECONDS, static_cast<double>(replaced) / STATS_SECONDS,
      static_cast<double>(st.lines_up) / STATS_SECONDS, whole_ms(st.worst_ping), whole_ms(st.worst_pong),
      static_cast<double>(st.passes) / STATS_SECONDS, st.slowest_pass, st.slowest_parse));
  st = Stats{};
}

void Pump::heartbeat_numbers(const std::string& text) {
  if (s_.ping_sent) {
    s_.stats.worst_pong = std::max(s_.stats.worst_pong, Clock::now() - *s_.ping_sent);
    s_.ping_sent.reset();
  }
  if (const auto numbers = web::heartbeat_numbers(text)) {
    const auto [pass, passes, parse] = *numbers;
    s_.stats.slowest_pass = std::max(s_.stats.slowest_pass, pass);
    const std::uint64_t added = saturating_count(passes);
    s_.stats.passes = s_.stats.passes > std::numeric_limits<std::uint64_t>::max() - added
                          ? std::numeric_limits<std::uint64_t>::max()
                          : s_.stats.passes + added;
    s_.stats.slowest_parse = std::max(s_.stats.slowest_parse, parse);
  }
}

asio::awaitable<std::expected<void, std::string>> Pump::on_text(const std::string& text) {
  switch (check_text(text)) {
    case Text::several_lines:
      co_return std::unexpected(std::string("a frame of several lines"));
    case Text::empty:
      ++s_.stats.lines_up;
      co_return std::unexpected(not_passed_on(text));
    case Text::too_long:
      co_return std::unexpected(fmt::format("a line over {} MiB", 1));
    case Text::heartbeat:
      if (!s_.bucket.take(s_.last_heard, 1)) co_return std::unexpected(std::string("over the command rate"));
      heartbeat_numbers(text);
      co_return std::expected<void, std::string>{};
    case Text::not_a_command:
      ++s_.stats.lines_up;
      co_return std::unexpected(not_passed_on(text));
    case Text::command:
      ++s_.stats.lines_up;
      break;
  }
  const Path path = classify(text, web_.shared->last_settings);
  if (path == Path::refused) co_return std::unexpected(not_passed_on(text));
  // A heavy command first waits for the browser's own small bucket.
  if (heavy(text)) {
    if (auto waited = co_await throttle(s_.heavy_bucket, nullptr); !waited) co_return waited;
  }
  // A browser that left during a wait has its command dropped; the loop then ends the pump.
  if (browser_gone()) co_return std::expected<void, std::string>{};
  switch (path) {
    case Path::browser:
      if (!s_.bucket.take(s_.last_heard, cost(text)))
        co_return std::unexpected(std::string("over the command rate"));
      break;
    case Path::start:
      if (auto waited = co_await throttle(web_.shared->start_bucket.bucket, &web_.shared->start_bucket.lock);
          !waited)
        co_return waited;
      break;
    case Path::import:
      if (auto waited =
              co_await throttle(web_.shared->import_bucket.bucket, &web_.shared->import_bucket.lock);
          !waited)
        co_return waited;
      break;
    case Path::shared:
      if (auto waited =
              co_await throttle(web_.shared->default_bucket.bucket, &web_.shared->default_bucket.lock);
          !waited)
        co_return waited;
      break;
    case Path::refused:
      break;
  }
  if (browser_gone()) co_return std::expected<void, std::string>{};
  co_return co_await write_engine(text);
}

asio::awaitable<std::expected<void, std::string>> Pump::throttle(Bucket& b, std::mutex* lock) {
  Clock::duration wait{};
  {
    std::unique_lock<std::mutex> hold;
    if (lock) hold = std::unique_lock(*lock);
    b.refill(s_.last_heard);
    b.tokens -= 1;
    const double seconds = -b.tokens / b.rate;
    if (seconds > 0)
      wait = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  const auto start = Clock::now();
  const auto deadline = start + wait;
  auto next_ping = start + PING_PERIOD;
  asio::steady_timer sleep(co_await asio::this_coro::executor);
  // The wait handles nothing the browser sends, but it wakes with the pump's signal to notice the
  // browser's end: a browser that left frees its place at once, not at the wait's next ping.
  while (!browser_gone()) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    if (now >= next_ping) {
      next_ping += PING_PERIOD;
      auto pinged = co_await send(ws_, PING_TEXT);
      if (auto sent = noted(std::move(pinged)); !sent) co_return sent;
      continue;
    }
    sleep.expires_at(std::min(deadline, next_ping));
    co_await (link_.wake.async_receive(asio::as_tuple(asio::use_awaitable)) ||
              sleep.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
  s_.last_heard = Clock::now();
  s_.ping_sent.reset();
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<void, std::string>> Pump::write_engine(const std::string& text) {
  static constexpr char FEED = '\n';
  const std::array<asio::const_buffer, 2> bytes{asio::buffer(text), asio::buffer(&FEED, 1)};
  // The write's own limit: the engine connection's reads, waiting for the engine's lines, have none.
  const Deadline deadline(link_.engine.socket(), ENGINE_WRITE_DEADLINE);
  const auto [error, written] =
      co_await asio::async_write(link_.engine, bytes, asio::as_tuple(asio::use_awaitable));
  if (deadline.passed()) co_return std::unexpected(std::string("the engine stopped reading"));
  if (error) co_return std::unexpected(error.message());
  co_return std::expected<void, std::string>{};
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> pump(WebSocket& ws, const Web& web, Link& link) {
  Pump p(ws, web, link, co_await asio::this_coro::executor);
  co_return co_await p.run();
}

}  // namespace web
