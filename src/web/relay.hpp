#pragma once
// One admitted browser's relay: its own connection to the engine, the engine's lines read
// into a queue (live frames into a slot that keeps only the newest), and the pump that drives
// the browser's WebSocket.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "src/web/browser_stream.hpp"
#include "src/web/web.hpp"

namespace web {

using namespace std::chrono_literals;

using WebSocket = boost::beast::websocket::stream<BrowserStream>;
// The engine's lines other than live frames; an error ends the queue after the texts before it.
using Lines = boost::asio::experimental::channel<void(boost::system::error_code, std::string)>;

inline constexpr std::size_t LINE_QUEUE = 256;
inline constexpr std::size_t BACKLOG_LIMIT = 16u << 20;
inline constexpr auto SEND_DEADLINE = 15s;
inline constexpr std::string_view LIVE_FRAME = "Frames(";

// A wake-up for the pump: raised whenever something arrives for it; keeps one when nobody waits.
using Signal = boost::asio::experimental::channel<void(boost::system::error_code)>;

// The newest live frame not yet sent. Not the channel library's latest value: its one reader
// takes the frame by move (no copy of a large frame per send), and it counts the frames it
// replaced for the pump's log; it wakes the pump through the signal the line queue shares.
class Slot {
 public:
  explicit Slot(Signal& arrived) : arrived_(arrived) {}

  // Replaces the waiting frame (counted as replaced) and wakes the pump.
  void put(std::string text);
  // The waiting frame, if there is one.
  std::optional<std::string> take();
  // Frames replaced since the last call.
  std::uint64_t take_replaced() { return replaced_.exchange(0); }

 private:
  std::mutex lock_;
  std::optional<std::string> latest_;
  Signal& arrived_;
  std::atomic<std::uint64_t> replaced_{0};
};

// What one browser's relay owns besides the WebSocket. The pump polls the queue, the slot and
// the browser's frames whenever `wake` is raised, so nothing taken is ever dropped by a wait
// that lost a race.
struct Link {
  explicit Link(const boost::asio::any_io_executor& executor)
      : engine(executor), lines(executor, LINE_QUEUE), wake(executor, 1), slot(wake) {}

  boost::beast::tcp_stream engine;
  Lines lines;
  Signal wake;
  Slot slot;
  std::atomic<std::size_t> queued{0};  // bytes in `lines`; all bits set once the backlog tripped
};

// Reads the engine's lines until the engine's end, a bad line, a backlog over 16 MiB or the
// pump's end; the queue then ends with an error after the texts still in it.
boost::asio::awaitable<void> read_lines(std::shared_ptr<Link> link);

// One text frame, or a ping with `text` as its payload, within `limit`; the end reason otherwise.
boost::asio::awaitable<std::expected<void, std::string>> send(WebSocket& ws, std::string_view text,
                                                              bool ping = false,
                                                              Clock::duration limit = SEND_DEADLINE);

// Connects the browser to the engine and pumps until either side ends; success when the browser
// closed, the end reason otherwise.
boost::asio::awaitable<std::expected<void, std::string>> relay(WebSocket& ws, Web web);

// An admitted browser: its relay, the log line of its end, then its place back.
boost::asio::awaitable<void> accepted(WebSocket ws, Web web, Place place);

// A browser without a place: closed with 1013 "Too many remotes".
boost::asio::awaitable<void> refused(WebSocket ws);

// Drives the browser's WebSocket (see pump.cpp); success when the browser closed, the end
// reason otherwise.
boost::asio::awaitable<std::expected<void, std::string>> pump(WebSocket& ws, const Web& web, Link& link);

}  // namespace web
