// A shell window's own events under Xvfb: menu choices by shortcut and by menu item, close
// requests through the window's close handler and close behaviour, and the size the page gets
// below the menu bar.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/desktop_context.hpp"
#include "shell/event_handlers.hpp"
#include "tests/support/window_driver.hpp"
#include "vdom/html.hpp"
#include "vdom/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace config = vexa_desktop::config;
namespace menu = vexa_desktop::menu;

// Opens real shell windows and checks what their menus, close requests and sizes do, acting
// through GTK as a user or window manager would. The component and the tests share two globals:
// rendering fills in service, and the menu handler appends to chosen. A test therefore waits until
// the page shows "ready" before it uses either. Key presses, close requests and page layout take
// effect while the main loop runs, so results are awaited with a time limit before the exact state
// is compared.
std::vector<std::string> chosen;
std::shared_ptr<vexa_desktop::desktop_context::DesktopService> service;

// Records menu choices; keeps its window's handle for the test.
vdom::Node menu_user() {
  service = vexa_desktop::desktop_context::use_window();
  vexa_desktop::event_handlers::use_menu_event_handler([](const std::string& id) { chosen.push_back(id); });
  return vdom::el("p", {vdom::attr("id", "count")}, {vdom::text("ready")});
}

config::Config file_menu_config() {
  config::Config config;
  config.window.title = "Menus";
  config.window.inner_size = {480, 320};
  // Says that the config decides about the menu itself; left false, the window gets the default
  // menu bar.
  config.menu.set = true;
  config.menu.menu = menu::Menu{{
      menu::Submenu{"File",
                    {menu::Item{"file_save", "Save", "<Primary>s"},
                     menu::Item{"file_save_as", "Save As...", "<Primary><Shift>s"}, menu::Separator{},
                     menu::Item{"file_import", "Import...", ""}}},
      menu::Submenu{"Edit", {menu::Standard::copy, menu::Standard::paste}},
  }};
  return config;
}

// The menu item titled `title`, anywhere in the menu bar.
GtkWidget* find_item(GtkWidget* shell, const std::string& title) {
  // The list belongs to the caller but the widgets in it do not, so only the list is freed below.
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  GtkWidget* found = nullptr;
  // Goes depth first and stops at the first match; found ends the loop in the callers of a nested
  // search too.
  for (GList* c = children; c && !found; c = c->next) {
    GtkWidget* item = GTK_WIDGET(c->data);
    if (!GTK_IS_MENU_ITEM(item)) continue;
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    // The title is compared before going down, so the title of a submenu gives the item that opens
    // it. An item may have no label, hence the null check.
    if (label && title == label)
      found = item;
    else if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
      found = find_item(sub, title);
  }
  g_list_free(children);
  return found;
}

}  // namespace

TEST(ShellWindowEvents, ShortcutsAndMenuItemsReachTheComponentsMenuHandler) {
  WindowTestEnvironment environment;
  auto gtk_failure = environment.start_gtk();
  ASSERT_FALSE(gtk_failure) << *gtk_failure;
  // The list outlives each test, so choices left from an earlier one have to go.
  chosen.clear();
  auto shell = open_shell(file_menu_config(), vdom::component(menu_user));
  ASSERT_TRUE(shell);
  auto& window = shell->window();
  // Once the text is on the page the component has rendered, so its menu handler is registered and
  // service is set.
  ASSERT_TRUE(page_shows(window.web_view(), "ready", 120s)) << "the page never showed the first render";
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.window())); }, 30s));

  press_key(window.window(), GDK_KEY_s, GDK_CONTROL_MASK);
  // With Shift held the key value is the capital S, not s. The two shortcuts differ only by Shift,
  // so the expected order of ids also shows that this one is not taken for a plain save.
  press_key(window.window(), GDK_KEY_S, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  GtkWidget* import = find_item(window.menu_bar(), "Import...");
  ASSERT_NE(import, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(import));
  // Waits for at least three choices; the exact comparison after it fails if a key press was
  // reported twice.
  EXPECT_TRUE(run_until([] { return chosen.size() >= 3; }, 30s));
  EXPECT_EQ(chosen, (std::vector<std::string>{"file_save", "file_save_as", "file_import"}));

  // The editing items show their shortcuts but leave the keys to the page.
  GObject* toplevel = G_OBJECT(window.window());
  // The call returns true when an accelerator of the window takes the key. False means that none
  // does, so the key is left for the web view.
  EXPECT_FALSE(gtk_accel_groups_activate(toplevel, GDK_KEY_v, GDK_CONTROL_MASK));
  EXPECT_FALSE(gtk_accel_groups_activate(toplevel, GDK_KEY_c, GDK_CONTROL_MASK));
  guint key = 0;
  GdkModifierType modifiers{};
  GtkWidget* paste = find_item(window.menu_bar(), "Paste");
  ASSERT_NE(paste, nullptr);
  // Reads the shortcut that the item's label displays, which is separate from the accelerators
  // tested above. The label is the menu item's only child.
  gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(paste))), &key, &modifiers);
  EXPECT_EQ(key, guint(GDK_KEY_v));
  EXPECT_EQ(modifiers, GDK_CONTROL_MASK);
}

TEST(ShellWindowEvents, CloseRequestsAskTheCloseHandlerAndFollowTheCloseBehaviour) {
  WindowTestEnvironment environment;
  auto gtk_failure = environment.start_gtk();
  ASSERT_FALSE(gtk_failure) << *gtk_failure;
  chosen.clear();
  auto shell = open_shell(file_menu_config(), vdom::component(menu_user));
  ASSERT_TRUE(shell);
  auto& window = shell->window();
  GtkWindow* native = window.window();
  ASSERT_TRUE(page_shows(window.web_view(), "ready", 120s)) << "the page never showed the first render";
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }, 30s));

  int asked = 0;
  bool answer = false;
  // Both variables are captured by reference, so the test can change the answer between requests
  // and count how often it was asked.
  service->close_handler = [&] {
    ++asked;
    return answer;
  };
  // The close button's request, as the window manager sends it: refused, the window stays.
  gtk_window_close(native);
  ASSERT_TRUE(run_until([&] { return asked == 1; }, 30s));
  // A refusal leaves everything as it was: the window is still counted and visible, and the loop
  // goes on.
  EXPECT_EQ(shell->app->window_count(), 1u);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native)));
  EXPECT_FALSE(shell->exited);

  // Agreed, with the hide behaviour: hidden, its tree still running.
  answer = true;
  service->close_behaviour = config::WindowCloseBehaviour::hide;
  // This request comes from the application's side, and it asks the same handler as the close
  // button does.
  service->request_close();
  ASSERT_TRUE(run_until([&] { return asked == 2; }, 30s));
  // A hidden window still counts as open, which is why the loop does not end here although no
  // window is visible.
  EXPECT_EQ(shell->app->window_count(), 1u);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(native)));
  EXPECT_FALSE(shell->exited);

  // A forced close does not ask, and the last window's close ends the loop.
  answer = false;
  // The answer is now a refusal, so if a forced close did ask, the window would stay and the wait
  // below would time out.
  shell->shared->proxy().post(vexa_desktop::user_event::ForceCloseWindow{window.id()});
  ASSERT_TRUE(run_until([&] { return shell->exited; }, 30s));
  // Still the two earlier requests.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(shell->app->window_count(), 0u);
  EXPECT_EQ(shell->app->control_flow(), vexa_desktop::app::ControlFlow::exit);
}

// The page gets the configured inner size as its CSS size; a menu bar comes on top of it.
TEST(ShellWindowEvents, ThePageGetsTheInnerSizeBelowTheMenuBar) {
  WindowTestEnvironment environment;
  auto gtk_failure = environment.start_gtk();
  ASSERT_FALSE(gtk_failure) << *gtk_failure;
  struct Case {
    const char* name;
    bool no_menu;
  };
  for (Case c : {Case{"default menu bar", false}, Case{"no menu", true}}) {
    SCOPED_TRACE(c.name);
    config::Config config;
    config.window.inner_size = {640, 400};
    config.window.min_inner_size = {600, 360};
    // No menu is given in either case. With set true that means no menu bar, and with set false
    // the default one.
    config.menu.set = c.no_menu;
    auto shell = open_shell(config, vdom::component(menu_user));
    ASSERT_TRUE(shell);
    auto& window = shell->window();
    EXPECT_EQ(std::string(gtk_window_get_title(window.window())), "vexa | \u26FA");
    ASSERT_TRUE(page_shows(window.web_view(), "ready", 120s));
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window.window())); }, 30s));
    // The size is polled, because the page may report another one until the window's layout has
    // settled.
    EXPECT_TRUE(run_until(
        [&] { return page_text(window.web_view(), "innerWidth + 'x' + innerHeight") == "640x400"; }, 30s))
        << page_text(window.web_view(), "innerWidth + 'x' + innerHeight").value_or("(no answer)");
    // Stays 0 without a menu bar, so one height check serves both cases.
    int menu_height = 0;
    if (!c.no_menu) {
      ASSERT_NE(window.menu_bar(), nullptr);
      menu_height = gtk_widget_get_allocated_height(window.menu_bar());
      EXPECT_GT(menu_height, 0);
    } else {
      EXPECT_EQ(window.menu_bar(), nullptr);
    }
    int width = 0, height = 0;
    gtk_window_get_size(window.window(), &width, &height);
    EXPECT_EQ(width, 640);
    // The bar adds to the window's height and takes nothing from the page: a bar of 25 pixels
    // would make the window 425 high, with the page still at 400.
    EXPECT_EQ(height, 400 + menu_height);
  }
}
