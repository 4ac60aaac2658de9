#pragma once
// The addresses at which this machine's web remote page can be opened.
#include <string>
#include <vector>

namespace web {

// "http://<address>:27431" for every local IPv4 address that is neither loopback
// (127.0.0.0/8) nor link-local (169.254.0.0/16), ascending by address, without duplicates.
// One query of the interface list; empty when the list cannot be had.
std::vector<std::string> addresses();

}  // namespace web
