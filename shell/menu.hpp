#pragma once
// A window's menu bar: submenus of items the application names, separators and the standard
// items whose actions GTK and WebKit provide. Shortcuts use GTK's accelerator syntax, with
// <Primary> for the Ctrl key.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "shell/toolkit_types.hpp"

namespace vexa_desktop::menu {

// An item of the application's: choosing it, by click or by shortcut, reports its identifier.
struct Item {
  std::string id;
  std::string title;
  std::string shortcut;  // empty: none
  bool enabled = true;
};
struct Separator {};
enum class Standard {
  toggle_full_screen,
  maximize,
  minimize,
  close_window,
  quit,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all
};
using Entry = std::variant<Item, Separator, Standard>;

struct Submenu {
  std::string title;
  std::vector<Entry> entries;
};
struct Menu {
  std::vector<Submenu> submenus;
};

// "Window": Toggle Full Screen, —, Maximize, Minimize, Close Window, —, Quit;
// "Edit": Undo, Redo, —, Cut, Copy, Paste, —, Select All.
Menu default_menu();

// What the items act on.
struct Target {
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
  std::function<void(const std::string& id)> chosen;  // an application item was chosen
  std::function<void()> close;                        // Close Window and Quit ask to close
};

// The menu bar with its shortcuts in `accelerators`. The editing items show their shortcuts
// without binding them: the web view handles those keys itself, and a bound Ctrl+V would
// take the page's own paste away.
GtkWidget* build_menu_bar(const Menu& menu, const Target& target, GtkAccelGroup* accelerators);

}  // namespace vexa_desktop::menu
