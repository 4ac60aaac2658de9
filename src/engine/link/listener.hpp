#pragma once
// The beacon listener: the one thread that writes beacons into the peer table.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "aoip/sock.hpp"

namespace engine::link {

inline constexpr std::uint16_t BEACON_PORT = 27416;
inline constexpr std::int64_t BEACON_TIMEOUT_NS = 1'000'000'000;

class Listener {
 public:
  // Listens on `port` (0: one the system chooses); `changed` is called on the listener's thread
  // whenever a beacon or a sweep changed the table. A socket that cannot be opened is logged
  // and nothing is listened to.
  explicit Listener(std::function<void()> changed, std::uint16_t port = BEACON_PORT);

  // The port listened on; 0 when the socket could not be opened.
  std::uint16_t port() const;

 private:
  void run(std::stop_token stop);

  std::function<void()> changed_;
  aoip::sock::Socket socket_;
  std::jthread thread_;
};

}  // namespace engine::link
