#pragma once
// A minimal blocking HTTP/1.0 GET, for asking the local web remote whether it answers.
#include <optional>
#include <string>
#include <string_view>

#include <netinet/in.h>
#include <sys/socket.h>

namespace web {

// The body of a 200 answer to GET `path` at `address` (IPv4 or IPv6 with its port); none on
// any failure. Connecting waits at most 300 ms, each read at most 700 ms, the whole exchange
// at most 2 s, and an answer over 1 MiB is no answer.
std::optional<std::string> fetch(const sockaddr_storage& address, std::string_view path);

}  // namespace web
