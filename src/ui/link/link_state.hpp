#pragma once
// The window's connection state.
#include <cstdint>
#include <string>
#include <variant>

namespace ui::link {

namespace link_state {
// No live connection: the window is starting the engine or reconnecting.
struct Connecting {
  friend bool operator==(const Connecting&, const Connecting&) = default;
};
// A working connection to the engine of process `pid`.
struct Connected {
  std::uint32_t pid = 0;
  bool another_build = false;  // its executable's time differs from the one this window would start
  bool engine_newer = false;   // its executable is the later one
  friend bool operator==(const Connected&, const Connected&) = default;
};
// This window stopped the engine, or the engine announced that it is stopping.
struct Stopped {
  friend bool operator==(const Stopped&, const Stopped&) = default;
};
// The engine speaks another protocol, or sent a line this window cannot read.
struct AnotherBuild {
  std::string detail;
  bool engine_newer = false;
  friend bool operator==(const AnotherBuild&, const AnotherBuild&) = default;
};
}  // namespace link_state

using Link = std::variant<link_state::Connecting, link_state::Connected, link_state::Stopped,
                          link_state::AnotherBuild>;

}  // namespace ui::link
