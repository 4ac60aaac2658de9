#pragma once
// Which local user owns the other end of a loopback connection: the engine serves only its
// own user, so nobody else on a shared machine can drive it or export its projects.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

namespace engine::server {

// The uid of the socket bound to `peer` and connected to `local`, from the kernel's table of
// IPv4 TCP sockets (/proc/net/tcp); none when no such socket is listed.
std::optional<uid_t> peer_uid(const boost::asio::ip::tcp::endpoint& local,
                              const boost::asio::ip::tcp::endpoint& peer,
                              std::string_view table = "/proc/net/tcp");

}  // namespace engine::server
