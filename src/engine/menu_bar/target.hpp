#pragma once
// The status menu and what its items do. One per process, on the main thread: menu, dialog and
// item code all run there, and talk to the supervisor only through its control and its background
// stop requests.
#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "src/engine/menu_bar/menu_lines.hpp"
#include "src/engine/supervisor/control.hpp"

namespace engine::menu_bar {

// A menu item with `title` that runs `chosen` when picked; no shortcut.
GtkWidget* action(std::string_view title, std::function<void()> chosen);

// Asks the question with the action's button and "Cancel" in a modal alert brought to the
// front, blocking the main thread meanwhile; true when the action was chosen.
bool confirm(const Confirmation& question);

// Answers an open confirmation with Cancel, so that the main loop can end.
void dismiss_confirmation();

class Target {
 public:
  // Builds the menu: state line, page line, —, Open Korvane, Stop Measurement (only while
  // measuring), Restart Engine, Quit Korvane Engine; `supervisor` outlives the target.
  explicit Target(supervisor::Control& supervisor);
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  GtkMenu* menu() const { return GTK_MENU(menu_); }

  // The state lines and the stop item from the supervisor's values; the menu has no "about
  // to open" notice here, so it is refreshed on a timer.
  void menu_needs_update();
  void open_ui();
  void stop_measurement();
  void restart();
  void quit();
  // The session ends (log-out, SIGTERM, SIGHUP): the engine is shut down before the agent goes.
  void will_terminate();

 private:
  supervisor::Control& supervisor_;
  GtkWidget* menu_;
  GtkWidget* state_item_;
  GtkWidget* page_item_;
  GtkWidget* stop_item_;
};

}  // namespace engine::menu_bar
