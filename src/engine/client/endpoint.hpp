#pragma once
// The engine endpoint every client reaches: TCP on the IPv4 loopback address only.
#include <cstdint>

namespace engine::client {

inline constexpr std::uint16_t PORT = 27430;

}  // namespace engine::client
