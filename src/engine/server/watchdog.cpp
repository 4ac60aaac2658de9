/*
 * Arming and disarming both advance a shared counter, and an expiry closes the socket only while
 * its own number is current.
 */
#include "src/engine/server/watchdog.hpp"

namespace engine::server {

Watchdog::Watchdog(boost::asio::ip::tcp::socket& socket) : socket_(socket), timer_(socket.get_executor()) {}

Watchdog::~Watchdog() { disarm(); }

void Watchdog::arm(std::chrono::steady_clock::duration limit) {
  const std::uint64_t arming = ++state_->arming;
  timer_.expires_after(limit);
  // The handler shares the state, so it can still compare numbers after the watchdog is destroyed.
  timer_.async_wait([state = state_, arming, &socket = socket_](const boost::system::error_code& ec) {
    if (ec || state->arming != arming) return;
    state->fired = true;
    boost::system::error_code ignored;
    socket.close(ignored);
  });
}

void Watchdog::disarm() {
  ++state_->arming;
  timer_.cancel();
}

}  // namespace engine::server
