/*
 * Sends the Shutdown command over a loopback connection, then discards whatever arrives until the
 * connection ends, which counts as the engine being down. Connecting has its own 6 s limit and a
 * second one covers the write and the wait, so a call can block for almost 12 s.
 */
#include "src/engine/client/shut_down.hpp"

#include <chrono>

#include <fmt/format.h>

#include "src/engine/client/blocking_socket.hpp"
#include "src/logging/logging.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"

namespace engine::client {

namespace {
const logging::Module log{"engine::client"};
constexpr std::chrono::seconds SHUTDOWN_WAIT{6};
}  // namespace

void shut_down_blocking(std::uint16_t port) {
  auto connection = connect_loopback(port, SHUTDOWN_WAIT);
  if (!connection) return;
  const auto text = proto::line(proto::Command{proto::command::Shutdown{}});
  const auto deadline = std::chrono::steady_clock::now() + SHUTDOWN_WAIT;
  // A failed write ends the call without a log line.
  if (!text || !connection->write_all(*text, deadline)) return;
  for (;;) {
    const long n = connection->receive_until(deadline);
    if (n > 0) continue;
    // A time-out leaves the deadline behind; an end of stream or a reset ends the connection.
    if (n < 0 && std::chrono::steady_clock::now() >= deadline) break;
    log.info("engine shut down");
    return;
  }
  log.warn(fmt::format("the engine did not shut down within {}s", SHUTDOWN_WAIT.count()));
}

}  // namespace engine::client
