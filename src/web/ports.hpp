#pragma once
// The web remote's fixed ports: its page and WebSocket on TCP, its discovery beacon on UDP.
#include <cstdint>

namespace web {

inline constexpr std::uint16_t PAGE_PORT = 27431;
inline constexpr std::uint16_t BEACON_PORT = 27432;

}  // namespace web
