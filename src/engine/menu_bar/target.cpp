/*
 * Builds a GTK menu and turns picks into flags and stop requests on the supervisor's control. An
 * item made by action() owns a heap copy of its callback; the menu's callbacks capture the Target,
 * whose destructor destroys the menu with it. Restart and quit first ask through confirm(), which
 * spins a nested main loop, so timers and other handlers can run before it returns.
 * open_confirmation lets dismiss_confirmation() end that loop from outside.
 */
#include "src/engine/menu_bar/target.hpp"

#include <string>
#include <vector>

#include "src/engine/client/shut_down.hpp"
#include "src/engine/menu_bar/open_window.hpp"
#include "src/engine/supervisor/stop.hpp"
#include "src/logging/guard.hpp"
#include "src/logging/logging.hpp"
#include "src/role/role.hpp"
#include "src/web/addresses.hpp"

namespace engine::menu_bar {

namespace {

const logging::Module log{"engine::menu_bar"};

void on_activate(GtkMenuItem*, gpointer chosen) {
  logging::guarded(log, "menu item", [&] { (*static_cast<std::function<void()>*>(chosen))(); });
}

// GLib calls this when the closure made in action() is finalised, so the callback lives as long as
// its signal connection.
void forget(gpointer chosen, GClosure*) { delete static_cast<std::function<void()>*>(chosen); }

// Without a window manager nobody gives the alert the keyboard: it takes it once it is shown.
gboolean on_mapped(GtkWidget* dialog, GdkEvent*, gpointer) {
  gtk_window_present(GTK_WINDOW(dialog));
  // FALSE lets the event go on to GTK's other handlers.
  return FALSE;
}

// The confirmation on screen, if any: the agent's end must not wait for its answer.
GtkDialog* open_confirmation = nullptr;

GtkWidget* line_item() {
  GtkWidget* item = gtk_menu_item_new_with_label("");
  gtk_widget_set_sensitive(item, FALSE);
  return item;
}

}  // namespace

GtkWidget* action(std::string_view title, std::function<void()> chosen) {
  GtkWidget* item = gtk_menu_item_new_with_label(std::string(title).c_str());
  g_signal_connect_data(item, "activate", G_CALLBACK(on_activate),
                        new std::function<void()>(std::move(chosen)), forget, GConnectFlags(0));
  return item;
}

bool confirm(const Confirmation& question) {
  // The "%s" is needed because the message is data: a percent sign in it would otherwise be read
  // as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", std::string(question.message).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           std::string(question.informative).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(role::AGENT_NAME).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(question.action).c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_signal_connect(dialog, "map-event", G_CALLBACK(on_mapped), nullptr);
  // Set before the nested loop starts and cleared before the dialog is destroyed, so that
  // dismiss_confirmation() does not reach for a dead widget.
  open_confirmation = GTK_DIALOG(dialog);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  open_confirmation = nullptr;
  gtk_widget_destroy(dialog);
  // Escape or closing the window gives a different response, which counts as Cancel.
  return response == GTK_RESPONSE_ACCEPT;
}

void dismiss_confirmation() {
  // Ends gtk_dialog_run(), after which confirm() returns false and its caller does nothing.
  if (open_confirmation) gtk_dialog_response(open_confirmation, GTK_RESPONSE_CANCEL);
}

Target::Target(supervisor::Control& supervisor)
    : supervisor_(supervisor),
      menu_(gtk_menu_new()),
      state_item_(line_item()),
      page_item_(line_item()),
      stop_item_(action(STOP_TITLE, [this] { stop_measurement(); })) {
  // A new menu carries a floating reference; sinking it makes this object an owner, and the
  // destructor's unref gives that back.
  g_object_ref_sink(menu_);
  GtkMenuShell* shell = GTK_MENU_SHELL(menu_);
  gtk_menu_shell_append(shell, state_item_);
  gtk_menu_shell_append(shell, page_item_);
  gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
  gtk_menu_shell_append(shell, action(OPEN_TITLE, [this] { open_ui(); }));
  gtk_menu_shell_append(shell, stop_item_);
  gtk_menu_shell_append(shell, action(RESTART_TITLE, [this] { restart(); }));
  gtk_menu_shell_append(shell, action(QUIT_TITLE, [this] { quit(); }));
  // This shows the stop item too, so the refresh that may hide it has to come afterwards.
  gtk_widget_show_all(menu_);
  menu_needs_update();
}

Target::~Target() {
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

void Target::menu_needs_update() {
  const bool measuring = supervisor_.measuring.load();
  const bool port_taken = supervisor_.web_port_taken.load();
  gtk_menu_item_set_label(GTK_MENU_ITEM(state_item_), state_line(supervisor_.state(), measuring).c_str());
  gtk_widget_set_visible(stop_item_, measuring);
  // With the port taken, the addresses are not looked up and page_line() gets an empty list.
  gtk_menu_item_set_label(
      GTK_MENU_ITEM(page_item_),
      page_line(port_taken, port_taken ? std::vector<std::string>{} : web::addresses()).c_str());
}

void Target::open_ui() { open_window(); }

void Target::stop_measurement() {
  log.info("menu bar: Stop Measurement");
  supervisor::stop_measurement(supervisor_);
}

void Target::restart() {
  if (!confirm(RESTART_CONFIRMATION)) return;
  log.info("menu bar: Restart Engine");
  // Stored before the stop is requested, so that the flag is already up when the engine goes down.
  supervisor_.restart.store(true);
  supervisor::stop_engine(supervisor_);
}

void Target::quit() {
  if (!confirm(QUIT_CONFIRMATION)) return;
  log.info("menu bar: Quit");
  supervisor_.quit.store(true);
  supervisor::stop_engine(supervisor_);
}

void Target::will_terminate() {
  log.info("menu bar: the system quits the helper");
  supervisor_.quit.store(true);
  engine::client::shut_down_blocking();
}

}  // namespace engine::menu_bar
