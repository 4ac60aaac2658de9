#pragma once
// The lines of one loopback connection to a running engine, for the programs that drive a real
// `korvane --engine` process.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "src/engine/client/blocking_socket.hpp"
#include "src/engine/client/endpoint.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"

namespace engine_bench {

using namespace std::chrono_literals;

class Lines {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Lines(engine::client::Connection c) : connection_(std::move(c)) {}
  // Without Nagle's algorithm, as the window and the web relay connect: a command written
  // while the one before is still unacknowledged goes at once, not with the engine's next line.
  static std::optional<Lines> connect(std::uint16_t port = engine::client::PORT) {
    for (auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(20ms))
      if (auto c = engine::client::connect_loopback(port, 1s)) {
        const int fd = c->release();
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return Lines(engine::client::Connection(fd));
      }
    return std::nullopt;
  }
  bool write(const std::string& text) { return connection_.write_all(text, Clock::now() + 10s); }
  int release() { return connection_.release(); }
  std::optional<std::string> line() {
    for (;;) {
      if (const auto feed = pending_.find('\n', scanned_); feed != std::string::npos) {
        std::string l = pending_.substr(0, feed);
        pending_.erase(0, feed + 1);
        scanned_ = 0;
        return l;
      }
      scanned_ = pending_.size();
      if (connection_.receive_until(Clock::now() + 10s, &pending_) <= 0) return std::nullopt;
    }
  }

 private:
  engine::client::Connection connection_;
  std::string pending_;
  std::size_t scanned_ = 0;
};

// The state an engine sends a new client after its hello; none when it did not answer so.
inline std::optional<proto::to_ui::State> first_state(std::optional<Lines>& client) {
  const std::optional<std::string> hello = client ? client->line() : std::nullopt;
  const std::optional<std::string> first = hello ? client->line() : std::nullopt;
  auto parsed = proto::parse<proto::ToUi>(first.value_or(""));
  if (!parsed || !std::holds_alternative<proto::to_ui::State>(*parsed)) return std::nullopt;
  return std::get<proto::to_ui::State>(std::move(*parsed));
}

}  // namespace engine_bench
