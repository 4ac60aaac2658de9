/*
 * Translates platform ids to text and back by searching one constant table, so both directions
 * agree.
 */
#include "api/platform.hpp"

#include <array>
#include <utility>

namespace api {
namespace {

// A new enumerator needs a row here and a larger array size; without the row it has no text and
// cannot be parsed.
constexpr std::array<std::pair<Platform, std::string_view>, 9> names{{
    {Platform::macos, "macos"},
    {Platform::windows, "windows"},
    {Platform::brasklink_plugin_macos, "brasklink-plugin-macos"},
    {Platform::brasklink_plugin_windows, "brasklink-plugin-windows"},
    {Platform::korvane_macos, "korvane-macos"},
    {Platform::korvane_windows, "korvane-windows"},
    {Platform::brisel_macos, "brisel-macos"},
    {Platform::brisel_windows, "brisel-windows"},
    {Platform::korvane_linux, "korvane-linux"},
}};

}  // namespace

std::string_view name(Platform platform) {
  for (const auto& [p, text] : names) {
    if (p == platform) return text;
  }
  // A value with no row gives an empty view.
  return {};
}

std::optional<Platform> platform_named(std::string_view text) {
  for (const auto& [p, t] : names) {
    if (t == text) return p;
  }
  return std::nullopt;
}

}  // namespace api
