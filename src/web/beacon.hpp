#pragma once
// The discovery beacon: once a second, a short JSON datagram naming this machine, the page's
// port and the protocol version, to every local broadcast address.
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include "src/web/ports.hpp"

namespace web {

// {"name":<host>,"port":27431,"version":"9"}, without white space.
std::string beacon_text(std::string_view host);

// This machine's host name, or "unknown".
std::string host_name();

// 255.255.255.255, then the broadcast address of every interface whose address does not begin
// with 127, in the system's order.
std::vector<boost::asio::ip::address_v4> beacon_targets();

// Runs until the runtime ends; host and interface queries go to `blocking`.
boost::asio::awaitable<void> announce(boost::asio::any_io_executor blocking,
                                      unsigned short port = BEACON_PORT);

}  // namespace web
