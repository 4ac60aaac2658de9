#pragma once
// The shell's configuration: the window, its menu bar, the page's customisations and how the
// shell closes windows and ends.
#include <functional>
#include <optional>
#include <string>

#include "shell/loop_event.hpp"
#include "shell/menu.hpp"

namespace vexa_desktop::config {

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

inline constexpr Size default_inner_size{800, 600};
inline constexpr const char* default_title = "vexa | \u26FA";

// The inner size is what the page gets: the menu bar comes on top of it.
struct WindowAttributes {
  std::string title = default_title;
  std::optional<Size> inner_size;  // none: default_inner_size
  std::optional<Size> min_inner_size;
  bool visible = true;  // applied once the page has started
};

// Unset: the default menu bar (menu::default_menu). Set: the given menu, or none at all.
struct MenuBuilderState {
  bool set = false;
  std::optional<menu::Menu> menu;
};

enum class WindowCloseBehaviour { close, hide };

struct Config {
  WindowAttributes window;
  MenuBuilderState menu;
  std::string root_name = "main";
  std::optional<std::string> custom_head;
  std::optional<std::string> custom_index;
  // Sees every loop event, after the components' window-event handlers.
  std::function<void(const LoopEvent&)> custom_event_handler;
  bool disable_context_menu = true;
  WindowCloseBehaviour window_close_behaviour = WindowCloseBehaviour::close;
  bool exit_on_last_window_close = true;
};

}  // namespace vexa_desktop::config
