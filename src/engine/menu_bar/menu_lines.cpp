/*
 * Builds the status menu's two state lines from their arguments alone, keeping no state between
 * calls.
 */
#include "src/engine/menu_bar/menu_lines.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace engine::menu_bar {

std::string state_line(std::string_view state, bool measuring) {
  std::string line(state);
  if (measuring) line += " · measuring";
  return line;
}

std::string page_line(bool port_taken, const std::vector<std::string>& addresses) {
  // A taken port is reported first, whatever addresses are passed along with it.
  if (port_taken) return "iPad page: port taken";
  if (addresses.empty()) return "iPad page: no network";
  return fmt::format("iPad page: {}", fmt::join(addresses, " · "));
}

}  // namespace engine::menu_bar
