#pragma once
// The shell's configuration of a window.
#include <optional>
#include <string>

namespace vexa_desktop::config {

struct Size {
  int width = 0;
  int height = 0;
};

inline constexpr Size default_inner_size{800, 600};

struct Config {
  std::string title;
  std::optional<Size> inner_size;  // none: default_inner_size
  bool visible = true;             // applied once the page has started
  std::string root_name = "main";
  std::optional<std::string> custom_head;
  std::optional<std::string> custom_index;
  bool disable_context_menu = true;
};

}  // namespace vexa_desktop::config
