/*
 * Builds the whole menu bar as one nested value: titled menus holding items, separators and the
 * shell's standard edit actions. Items made with `item` carry an id from `menu_ids`, which ties a
 * choice in the menu to the code that handles it; the standard edit actions carry none.
 */
#include "src/ui/main_window/startup/desktop_menu.hpp"

#include <string>

#include <fmt/format.h>

#include "src/ui/main_window/startup/menu_ids.hpp"

namespace ui::main_window {

namespace {

using vexa_desktop::menu::Item;
using vexa_desktop::menu::Separator;
using vexa_desktop::menu::Standard;

// Without a shortcut the item gets an empty string. `<Primary>` in the shortcuts is GTK's
// accelerator notation.
Item item(std::string_view id, std::string title, std::string shortcut = "") {
  return Item{std::string(id), std::move(title), std::move(shortcut)};
}

}  // namespace

// Only the last Help entry depends on `version`: "1.2" gives "Version 1.2". It is built without
// `item`, which cannot pass the final false that disables it.
vexa_desktop::menu::Menu desktop_menu(std::string_view version) {
  namespace ids = menu_ids;
  // The application menu keeps only its quit item: GTK has no Hide, Hide Others or Show All.
  return {{
      {"Korvane", {item(ids::APP_QUIT, fmt::format("Quit {}", "Korvane"), "<Primary>q")}},
      {"File",
       {item(ids::FILE_NEW, "New Project", "<Primary>n"), item(ids::FILE_OPEN, "Open...", "<Primary>o"),
        Separator{}, item(ids::FILE_SAVE, "Save", "<Primary>s"),
        item(ids::FILE_SAVE_AS, "Save As...", "<Shift><Primary>s"), Separator{},
        item(ids::FILE_IMPORT, "Import..."), item(ids::FILE_EXPORT, "Export...")}},
      {"Edit",
       {Standard::undo, Standard::redo, Separator{}, Standard::cut, Standard::copy, Standard::paste,
        Standard::select_all}},
      {"Engine",
       {item(ids::ENGINE_START, "Start Engine"), item(ids::ENGINE_RESTART, "Restart Engine..."),
        item(ids::ENGINE_STOP, "Stop Engine...")}},
      {"Help",
       {item(ids::HELP_OPEN_LOGS, "Open Logs Folder"), item(ids::HELP_CHECK_UPDATES, "Check for Updates..."),
        Separator{}, Item{"", fmt::format("Version {}", version), "", false}}},
  }};
}

}  // namespace ui::main_window
