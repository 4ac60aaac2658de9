#include "src/engine/server/peer.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

namespace engine::server {

namespace {

// The table's form of an endpoint: the address as the kernel stores it (network order read
// as a host integer), then the port, both in upper-case hexadecimal.
std::string table_form(const boost::asio::ip::tcp::endpoint& e) {
  const auto bytes = e.address().to_v4().to_bytes();
  const std::uint32_t stored =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return fmt::format("{:08X}:{:04X}", stored, e.port());
}

}  // namespace

std::optional<uid_t> peer_uid(const boost::asio::ip::tcp::endpoint& local,
                              const boost::asio::ip::tcp::endpoint& peer, std::string_view table) {
  if (!local.address().is_v4() || !peer.address().is_v4()) return std::nullopt;
  const std::string own = table_form(peer), other = table_form(local);
  std::ifstream in{std::string(table)};
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid ..."
    std::string sl, local_address, remote_address, st, queues, timer, retransmits, uid;
    std::istringstream fields(line);
    if (!(fields >> sl >> local_address >> remote_address >> st >> queues >> timer >> retransmits >> uid))
      continue;
    if (local_address != own || remote_address != other) continue;
    uid_t value = 0;
    const auto [end, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), value);
    if (ec == std::errc() && end == uid.data() + uid.size()) return value;
  }
  return std::nullopt;
}

}  // namespace engine::server
