#pragma once

#include <optional>
#include <string_view>

namespace api {

// The update service's product-and-system ids, in the service's order; this Linux build's own
// id comes after the service's eight.
enum class Platform {
  macos,
  windows,
  brasklink_plugin_macos,
  brasklink_plugin_windows,
  korvane_macos,
  korvane_windows,
  brisel_macos,
  brisel_windows,
  korvane_linux,
};

// The id as the service writes it in its JSON and its query strings.
std::string_view name(Platform platform);

// The id named by the service's text, or none for a text it does not use.
std::optional<Platform> platform_named(std::string_view text);

}  // namespace api
