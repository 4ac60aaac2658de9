/*
 * Sends one UDP datagram to the console and waits a limited time for its answer. The host is
 * resolved, a socket of the same address family is opened, and replies are received asynchronously
 * on a private io_context so that the blocking call can time out. Datagrams from other senders are
 * skipped without extending the wait.
 */
#include "src/engine/wing/send.hpp"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include "src/engine/wing/osc.hpp"
#include "src/kvn/unicode.hpp"

namespace engine::wing {

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;

constexpr std::size_t REPLY_BYTES = 2048;

// The last non-empty run of bytes between zero bytes (the whole datagram without one).
std::string reply_text(std::string_view datagram) {
  // An answer laid out as "/", ",s" and "OK", each zero-padded, yields "OK"; a datagram of zero
  // bytes yields an empty text.
  std::string_view last;
  std::size_t start = 0;
  while (start <= datagram.size()) {
    std::size_t end = datagram.find('\0', start);
    // Makes the next start size + 1, which ends the loop.
    if (end == std::string_view::npos) end = datagram.size();
    if (end > start) last = datagram.substr(start, end - start);
    start = end + 1;
  }
  return kvn::detail::lossy_utf8(last);
}

std::expected<udp::endpoint, std::string> console_of(asio::io_context& io, std::string_view host,
                                                     std::uint16_t port) {
  error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  // A numeric address needs no name lookup; the failed parse only leads on to the resolver, which
  // overwrites ec.
  if (!ec) return udp::endpoint(address, port);
  udp::resolver resolver(io);
  const auto found = resolver.resolve(std::string(host), std::to_string(port), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", host, ec.message()));
  if (found.empty()) return std::unexpected(fmt::format("{}: no address", host));
  return found.begin()->endpoint();
}

}  // namespace

std::expected<std::string, std::string> send_to(std::string_view host, std::uint16_t port,
                                                std::string_view message) {
  asio::io_context io;
  const auto console = console_of(io, host, port);
  if (!console) return std::unexpected(console.error());

  // Bound to the wildcard address of the console's family, so an IPv6 console is reachable.
  udp::socket socket(io);
  error_code ec;
  socket.open(console->protocol(), ec);
  if (!ec) socket.bind(udp::endpoint(console->protocol(), 0), ec);
  if (ec) return std::unexpected(ec.message());

  socket.send_to(asio::buffer(message.data(), message.size()), *console, 0, ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", host, ec.message()));

  // Fixed once before the loop, so a stream of foreign datagrams cannot keep the call waiting.
  const auto deadline = std::chrono::steady_clock::now() + REPLY_WAIT;
  std::array<char, REPLY_BYTES> buffer;
  for (;;) {
    udp::endpoint from;
    // Stays empty until the handler runs, which tells a timeout from a completed receive.
    std::optional<error_code> received;
    std::size_t size = 0;
    socket.async_receive_from(asio::buffer(buffer), from, [&](const error_code& e, std::size_t n) {
      received = e;
      size = n;
    });
    // The context stops once it runs out of work, so without this the pass after a skipped
    // datagram would return at once.
    io.restart();
    io.run_until(deadline);
    if (!received) {
      // The pending handler refers to this pass's locals and the buffer, so it is cancelled and
      // run to completion before they go out of scope.
      socket.cancel();
      io.restart();
      io.run();
      return std::unexpected(fmt::format("no reply from {}", host));
    }
    // Some systems report a closed port at the other end this way on a later receive.
    if (*received == asio::error::connection_reset || *received == asio::error::connection_refused)
      return std::unexpected(fmt::format("no reply from {}", host));
    if (*received) return std::unexpected(received->message());
    if (from != *console) continue;  // someone else's datagram: keep waiting for the console
    return reply_text(std::string_view(buffer.data(), size));
  }
}

std::expected<std::string, std::string> send(std::string_view ip, std::string_view commands,
                                             std::uint16_t port) {
  return send_to(ip, port, osc_str(commands));
}

}  // namespace engine::wing
