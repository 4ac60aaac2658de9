/*
 * Gathers the menu, the page head and the open-files handler into the one configuration value the
 * shell takes. The window starts hidden, so it stays unseen until `reveal_window_when_styled` has
 * run.
 */
#include "src/ui/main_window/startup/shell_config.hpp"

#include "api/client/product.hpp"
#include "src/ui/main_window/startup/desktop_menu.hpp"
#include "src/ui/main_window/startup/opened_files.hpp"
#include "src/ui/main_window/startup/page_head.hpp"

namespace ui::main_window {

vexa_desktop::config::Config shell_config() {
  vexa_desktop::config::Config config;
  config.window.title = "Korvane";
  config.window.inner_size = vexa_desktop::config::Size{1280, 800};
  // The least width equals the starting width, so the window can shrink only in height, from 800
  // to 720.
  config.window.min_inner_size = vexa_desktop::config::Size{1280, 720};
  config.window.visible = false;  // shown by reveal_window_when_styled
  config.menu = {true, desktop_menu(api::client::product.version_display)};
  config.custom_head = page_head();
  config.custom_event_handler = collect_opened_files;
  return config;
}

}  // namespace ui::main_window
