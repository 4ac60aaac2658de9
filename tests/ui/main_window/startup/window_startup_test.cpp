// The window start-up's configuration in a real shell under Xvfb: the hidden "Korvane" window,
// its menu's Ctrl shortcuts reaching the main window's menu handler as identifiers, and files
// handed over through the shell's loop collected for the main window.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/desktop_context.hpp"
#include "shell/event_handlers.hpp"
#include "src/ui/main_window/startup/opened_files.hpp"
#include "src/ui/main_window/startup/reveal.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

// Opens the shell with the real start-up configuration around a one-line page, then drives it with
// key presses and an application event. Rendering the page fills `page_window` and registers the
// handler that appends to `chosen`, so the test waits for the page's text before it relies on
// either. Shortcuts are checked through `chosen`, and files through the shared OPENED_FILES.
std::shared_ptr<vexa_desktop::desktop_context::DesktopService> page_window;
std::vector<std::string> chosen;

vdom::Node page() {
  page_window = vexa_desktop::desktop_context::use_window();
  vexa_desktop::event_handlers::use_menu_event_handler([](const std::string& id) { chosen.push_back(id); });
  return vdom::el("p", {vdom::attr("id", "count")}, {vdom::text("page up")});
}

TEST(WindowStartUp, TheShellOpensTheHiddenWindowWhoseShortcutsAndHandedOverFilesReachTheMainWindow) {
  WindowTestEnvironment environment;
  auto gtk_failure = environment.start_gtk();
  ASSERT_FALSE(gtk_failure) << *gtk_failure;
  auto shell = open_shell(ui::main_window::shell_config(), vdom::component(page));
  ASSERT_TRUE(shell);
  GtkWindow* window = shell->window().window();
  ASSERT_TRUE(page_shows(shell->window().web_view(), "page up", 120s)) << "the page never rendered";
  EXPECT_STREQ(gtk_window_get_title(window), "Korvane");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window))) << "the window showed before its reveal";

  shell->shared->executor().spawn(ui::main_window::reveal_window_when_styled(page_window));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window)); }, 30s));

  // Ctrl+Shift+S goes before Ctrl+S so that a shortcut ignoring Shift would show as a wrong first
  // identifier.
  press_key(window, GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  press_key(window, GDK_KEY_s, GDK_CONTROL_MASK);
  press_key(window, GDK_KEY_n, GDK_CONTROL_MASK);
  // Key presses take effect through the event loop, hence the wait. The exact comparison after it
  // also fails on a wrong order.
  EXPECT_TRUE(run_until([] { return chosen.size() >= 3; }, 30s));
  EXPECT_EQ(chosen, (std::vector<std::string>{"file_save_as", "file_save", "file_new"}));

  // The first URI must have its %20 decoded to a space. The second names a host, "studio", so it
  // yields no local path.
  shell->app->dispatch(
      vexa_desktop::FilesOpened{{"file:///tmp/Hall%20A.kvproject", "file://studio/x.kvproject"}});
  // Nothing waits after the dispatch, so the paths must be stored by the time it returns.
  std::lock_guard held(ui::main_window::OPENED_FILES.lock);
  EXPECT_EQ(ui::main_window::OPENED_FILES.paths,
            (std::vector<std::filesystem::path>{"/tmp/Hall A.kvproject"}));
}

}  // namespace
