#pragma once
// A time limit on a connection's progress: when it passes before the watchdog is disarmed, the
// socket is closed, which ends whatever waits on it. A client that stops reading cannot hold
// its writer, or its place among the connections, for ever.
#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace engine::server {

class Watchdog {
 public:
  // `socket` outlives every arming: the watchdog only touches it while armed.
  explicit Watchdog(boost::asio::ip::tcp::socket& socket);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Starts the limit again from now.
  void arm(std::chrono::steady_clock::duration limit);
  void disarm();
  // True once the limit passed and the socket was closed.
  bool fired() const { return state_->fired; }

 private:
  struct State {
    // Counts armings, so that an expiry already queued when the watchdog was armed again or
    // disarmed does nothing.
    std::uint64_t arming = 0;
    bool fired = false;
  };
  boost::asio::ip::tcp::socket& socket_;
  boost::asio::steady_timer timer_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace engine::server
