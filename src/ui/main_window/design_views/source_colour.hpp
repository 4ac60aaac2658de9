#pragma once
// The colour class number of a source, shared by its rows, its traces and its curves.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace ui::main_window {

inline constexpr std::uint64_t SOURCE_COLOURS = 4;

// The source's place in the project's list, modulo the colours; 0 for a source not listed.
inline std::uint32_t colour_of(const std::vector<std::string>& sources, std::string_view name) {
  const auto at = std::ranges::find(sources, name);
  return at == sources.end() ? 0 : std::uint32_t(std::distance(sources.begin(), at) % SOURCE_COLOURS);
}

}  // namespace ui::main_window
