/*
 * Builds GTK menu widgets from a menu description and connects each item to a boxed callback. An
 * application item passes its id to the target's chosen callback; a standard item goes to a WebKit
 * editing command, a window action or the close callback. Bound shortcuts emit the same "activate"
 * signal as a click, so both take one path. The callbacks copy the target, whose window and web
 * view are plain pointers and must still be alive when an item is activated.
 */
#include "shell/menu.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/log.hpp"
#include "src/logging/guard.hpp"

namespace vexa_desktop::menu {

namespace {

struct StandardSpec {
  const char* title;
  // Empty for none, as with Maximize; add_shortcut then returns at once.
  const char* shortcut;
  bool bound;  // false: shown only, the web view handles the key
};

StandardSpec spec_of(Standard role) {
  switch (role) {
    case Standard::toggle_full_screen:
      return {"Toggle Full Screen", "F11", true};
    case Standard::maximize:
      return {"Maximize", "", true};
    case Standard::minimize:
      return {"Minimize", "<Primary>m", true};
    case Standard::close_window:
      return {"Close Window", "<Primary>w", true};
    case Standard::quit:
      return {"Quit", "<Primary>q", true};
    case Standard::undo:
      return {"Undo", "<Primary>z", false};
    case Standard::redo:
      return {"Redo", "<Primary><Shift>z", false};
    case Standard::cut:
      return {"Cut", "<Primary>x", false};
    case Standard::copy:
      return {"Copy", "<Primary>c", false};
    case Standard::paste:
      return {"Paste", "<Primary>v", false};
    case Standard::select_all:
      return {"Select All", "<Primary>a", false};
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new role lacks its case.
  return {"", "", false};
}

// Null means the role is not an editing one, and run_standard relies on that to go on to the
// window actions. A new editing role needs its command here as well as its row in spec_of, or
// choosing it does nothing.
const char* editing_command(Standard role) {
  switch (role) {
    case Standard::undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case Standard::redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case Standard::cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case Standard::copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case Standard::paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case Standard::select_all:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default:
      return nullptr;
  }
}

void run_standard(Standard role, const Target& target) {
  if (const char* command = editing_command(role)) {
    webkit_web_view_execute_editing_command(target.web_view, command);
    return;
  }
  switch (role) {
    case Standard::toggle_full_screen: {
      GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(target.window));
      // The GDK window is null until the widget is realized; that counts as not full screen, so
      // the item then asks for full screen.
      bool full = window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_FULLSCREEN);
      full ? gtk_window_unfullscreen(target.window) : gtk_window_fullscreen(target.window);
      return;
    }
    case Standard::maximize:
      gtk_window_is_maximized(target.window) ? gtk_window_unmaximize(target.window)
                                             : gtk_window_maximize(target.window);
      return;
    case Standard::minimize:
      gtk_window_iconify(target.window);
      return;
    // Both only call the target's callback: Quit ends no loop here, and what closing means is left
    // to whoever supplied it.
    case Standard::close_window:
    case Standard::quit:
      target.close();
      return;
    default:
      return;
  }
}

// Connects `action` to the item's activation; it lives as long as the item.
void on_activate(GtkWidget* item, std::function<void()> action) {
  // The connection owns this heap copy, and the destroy notify below deletes it when the handler
  // goes. The call is guarded because an exception must not unwind through GTK's C frames.
  auto* boxed = new std::function<void()>(std::move(action));
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        logging::guarded(logs::webview, "menu item", *static_cast<std::function<void()>*>(data));
      }),
      boxed, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
      GConnectFlags{});
}

void add_shortcut(GtkWidget* item, const std::string& shortcut, bool bound, GtkAccelGroup* accelerators) {
  if (shortcut.empty()) return;
  guint key = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(shortcut.c_str(), &key, &modifiers);
  // GTK reports text it cannot parse as key 0. The item stays in the menu and can still be
  // clicked, only without a shortcut.
  if (key == 0) {
    logs::webview.error(fmt::format("Invalid menu shortcut {}", shortcut));
    return;
  }
  if (bound) {
    gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
  } else {
    // Sets just the text shown beside the title. The cast holds because
    // gtk_menu_item_new_with_label makes the item's child an accel label; an item built with
    // another child would break it.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, modifiers);
  }
}

GtkWidget* build_entry(const Entry& entry, const Target& target, GtkAccelGroup* accelerators) {
  if (std::holds_alternative<Separator>(entry)) return gtk_separator_menu_item_new();
  if (const auto* item = std::get_if<Item>(&entry)) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item->title.c_str());
    gtk_widget_set_sensitive(widget, item->enabled);
    // Captures copies of the callback and the id, so the menu description may be destroyed once
    // the bar is built.
    on_activate(widget, [chosen = target.chosen, id = item->id] { chosen(id); });
    add_shortcut(widget, item->shortcut, true, accelerators);
    return widget;
  }
  // Separator and Item have returned above, so the variant can only hold a Standard here and
  // std::get does not throw.
  Standard role = std::get<Standard>(entry);
  StandardSpec spec = spec_of(role);
  GtkWidget* widget = gtk_menu_item_new_with_label(spec.title);
  on_activate(widget, [role, target] { run_standard(role, target); });
  add_shortcut(widget, spec.shortcut, spec.bound, accelerators);
  return widget;
}

}  // namespace

Menu default_menu() {
  return Menu{{
      Submenu{"Window",
              {Standard::toggle_full_screen, Separator{}, Standard::maximize, Standard::minimize,
               Standard::close_window, Separator{}, Standard::quit}},
      Submenu{"Edit",
              {Standard::undo, Standard::redo, Separator{}, Standard::cut, Standard::copy, Standard::paste,
               Separator{}, Standard::select_all}},
  }};
}

// The bar comes back with a floating reference, which the container it is added to takes over.
// Bound shortcuts work only once the accelerator group is attached to a window.
GtkWidget* build_menu_bar(const Menu& menu, const Target& target, GtkAccelGroup* accelerators) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& submenu : menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    for (const Entry& entry : submenu.entries)
      gtk_menu_shell_append(GTK_MENU_SHELL(items), build_entry(entry, target, accelerators));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  gtk_widget_show_all(bar);
  return bar;
}

}  // namespace vexa_desktop::menu
