#include "src/ui/link/engine_parent.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace ui::link {

std::optional<std::uint32_t> parent_of(std::uint32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // "pid (name) state ppid ...": the name may hold spaces and parentheses of its own.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 4 >= stat.size()) return std::nullopt;
  const char* first = stat.data() + name_end + 4;  // past ") S "
  std::uint32_t parent = 0;
  const auto [end, error] = std::from_chars(first, stat.data() + stat.size(), parent);
  if (error != std::errc() || end == first) return std::nullopt;
  return parent;
}

}  // namespace ui::link
