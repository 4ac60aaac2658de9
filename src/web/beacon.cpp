/*
 * Announces this machine by UDP broadcast. announce builds the text once from host_name and
 * beacon_text, then loops on a timer and asks beacon_targets afresh each round, so interfaces that
 * come or go are followed. The system queries run on the `blocking` executor, while the timer and
 * the socket stay on the coroutine's own.
 */
#include "src/web/beacon.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "src/proto/version.hpp"

namespace web {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

namespace {
constexpr auto PERIOD = 1s;
}  // namespace

std::string beacon_text(std::string_view host) {
  nlohmann::ordered_json beacon;
  beacon["name"] = std::string(host);
  beacon["port"] = PAGE_PORT;
  beacon["version"] = std::to_string(proto::protocol_version);
  // The replace handler puts U+FFFD where the host name isn't valid UTF-8; the default handler
  // would throw.
  return beacon.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string host_name() {
  // The buffer starts zeroed and its last byte is withheld from gethostname, so even a truncated
  // name ends in a null.
  std::array<char, 256> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return "unknown";
  std::string_view name(buffer.data());
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  return name.empty() ? "unknown" : std::string(name);
}

std::vector<asio::ip::address_v4> beacon_targets() {
  // Put in before the query, so there is one target even when the interface list can't be had.
  std::vector<asio::ip::address_v4> targets{asio::ip::address_v4::broadcast()};
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return targets;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    // The flag matters as well as the pointer: on a point-to-point interface the same field can
    // hold the peer's address.
    if ((entry->ifa_flags & IFF_BROADCAST) == 0 || entry->ifa_broadaddr == nullptr) continue;
    const auto own = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    if ((own >> 24) == 127) continue;
    const auto broadcast = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr);
    targets.emplace_back(broadcast);
  }
  ::freeifaddrs(list);
  return targets;
}

asio::awaitable<void> announce(asio::any_io_executor blocking, unsigned short port) {
  const auto executor = co_await asio::this_coro::executor;
  auto ask_name = []() -> asio::awaitable<std::string> { co_return host_name(); };
  const std::string text = beacon_text(co_await asio::co_spawn(blocking, ask_name(), asio::use_awaitable));

  std::optional<udp::socket> socket;
  asio::steady_timer tick(executor);
  // Expires at once, so the first beacon doesn't wait a period.
  tick.expires_after(std::chrono::steady_clock::duration::zero());
  for (;;) {
    co_await tick.async_wait(asio::as_tuple(asio::use_awaitable));
    // Counted from the last expiry, not from now, so the time spent sending doesn't stretch the
    // period. It must stand before the `continue` below, or a failing socket set-up would retry
    // without pause.
    tick.expires_at(tick.expiry() + PERIOD);
    if (!socket) {
      // Set up in a local and kept only when all three steps succeed; otherwise the next tick
      // starts over with a new socket.
      udp::socket made(executor);
      boost::system::error_code error;
      made.open(udp::v4(), error);
      if (!error) made.bind(udp::endpoint(asio::ip::address_v4::any(), 0), error);
      if (!error) made.set_option(asio::socket_base::broadcast(true), error);
      if (error) continue;
      socket.emplace(std::move(made));
    }
    auto list = []() -> asio::awaitable<std::vector<asio::ip::address_v4>> { co_return beacon_targets(); };
    const auto targets = co_await asio::co_spawn(blocking, list(), asio::use_awaitable);
    for (const auto& target : targets) {
      const udp::endpoint to(target, port);
      // as_tuple hands back the error as a value, which is dropped, so one unreachable target
      // doesn't keep the beacon from the rest.
      co_await socket->async_send_to(asio::buffer(text), to, asio::as_tuple(asio::use_awaitable));
    }
  }
}

}  // namespace web
