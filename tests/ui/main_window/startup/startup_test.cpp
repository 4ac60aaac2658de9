// The desktop window's start-up without a display: the page head, the window and menu bar of
// its shell configuration, and the files handed over before the main window takes charge.
#include <gtk/gtk.h>

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "api/client/product.hpp"
#include "shared-ui/src/app_styles.hpp"
#include "src/ui/main_window/startup/menu_ids.hpp"
#include "src/ui/main_window/startup/opened_files.hpp"
#include "src/ui/main_window/startup/page_head.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/support/display.hpp"

namespace {

using ui::main_window::local_file;
using ui::main_window::OPENED_FILES;
using ui::main_window::OPENED_FILES_TAKEN;
namespace menu = vexa_desktop::menu;

// Checks the builder twice: first with made-up addresses, where the whole text can be compared,
// then with the real sheets, where only the font's presence and the order of the links are
// checked.
TEST(PageHead, FontRuleThenOneLinkPerSheetInOrder) {
  EXPECT_EQ(
      ui::main_window::page_head("/assets/inter-vxh1.woff2", {"/assets/main-vxh2.css", "/assets/k-vxh3.css"}),
      "<style>@font-face { font-family: 'Inter'; src: url('/assets/inter-vxh1.woff2') format('woff2'); "
      "font-weight: 100 900; font-style: normal; font-display: block; }</style>"
      "<link rel=\"stylesheet\" href=\"/assets/main-vxh2.css\">"
      "<link rel=\"stylesheet\" href=\"/assets/k-vxh3.css\">");

  // The desktop page: the shared sheets in their cascade order, the application's own last.
  const std::string head = ui::main_window::page_head();
  EXPECT_NE(head.find(shared_ui::app_styles::INTER_FONT.url()), std::string::npos);
  std::vector<std::string> links;
  // `href="` is six characters long, so the address starts at `at + 6` and runs to the next quote.
  // In `href="/a.css"` found at 0, that is from 6 to the quote at 12: six characters.
  for (auto at = head.find("href=\""); at != std::string::npos; at = head.find("href=\"", at + 1))
    links.push_back(head.substr(at + 6, head.find('"', at + 6) - at - 6));
  // Stops the test on a wrong count, because the loop below indexes `links` by the position in
  // ALL_CSS.
  ASSERT_EQ(links.size(), 23u);
  for (std::size_t i = 0; i < shared_ui::app_styles::ALL_CSS.size(); ++i)
    EXPECT_EQ(links[i], shared_ui::app_styles::ALL_CSS[i].url()) << i;
  EXPECT_EQ(links.back(), ui::main_window::APP_CSS.url());
  EXPECT_TRUE(links.back().starts_with("/assets/korvane-")) << links.back();
}

TEST(ShellConfig, AHiddenKorvaneWindowOf1280By800AndTheMenuBarWithItsIdentifiers) {
  const auto config = ui::main_window::shell_config();
  EXPECT_EQ(config.window.title, "Korvane");
  EXPECT_EQ(config.window.inner_size, (vexa_desktop::config::Size{1280, 800}));
  EXPECT_EQ(config.window.min_inner_size, (vexa_desktop::config::Size{1280, 720}));
  // The window is built hidden and shown later by the reveal, once the page is styled or the
  // time-out has passed.
  EXPECT_FALSE(config.window.visible);
  EXPECT_EQ(config.custom_head, ui::main_window::page_head());
  // The menu is dereferenced below, so the test must stop here if there is none.
  ASSERT_TRUE(config.menu.set && config.menu.menu);

  // Each submenu as one line: items as title[id|shortcut], disabled ones marked, — separators,
  // standard items by name.
  const auto line = [](const menu::Submenu& submenu) {
    // Save, for example, becomes "Save[file_save|<Primary>s]". The version entry has neither
    // identifier nor shortcut and is disabled, so it ends in "[|](off)".
    std::string text = submenu.title + ":";
    for (const menu::Entry& entry : submenu.entries) {
      if (const auto* item = std::get_if<menu::Item>(&entry)) {
        text +=
            " " + item->title + "[" + item->id + "|" + item->shortcut + "]" + (item->enabled ? "" : "(off)");
      } else if (std::holds_alternative<menu::Separator>(entry)) {
        text += " —";
      } else {
        // What is neither an item nor a separator is taken as a standard entry; std::get throws if
        // the variant ever holds another kind.
        text += " std" + std::to_string(static_cast<int>(std::get<menu::Standard>(entry)));
      }
    }
    return text;
  };
  const auto& submenus = config.menu.menu->submenus;
  // Writes a standard item the way `line` does, from the enum's own value, so renumbering the enum
  // does not break the expected text.
  const auto standard = [](menu::Standard s) { return "std" + std::to_string(static_cast<int>(s)); };
  const std::vector<std::string> expected{
      "Korvane: Quit Korvane[app_quit|<Primary>q]",
      "File: New Project[file_new|<Primary>n] Open...[file_open|<Primary>o] — Save[file_save|<Primary>s] "
      "Save As...[file_save_as|<Shift><Primary>s] — Import...[file_import|] Export...[file_export|]",
      "Edit: " + standard(menu::Standard::undo) + " " + standard(menu::Standard::redo) + " — " +
          standard(menu::Standard::cut) + " " + standard(menu::Standard::copy) + " " +
          standard(menu::Standard::paste) + " " + standard(menu::Standard::select_all),
      "Engine: Start Engine[engine_start|] Restart Engine...[engine_restart|] Stop Engine...[engine_stop|]",
      "Help: Open Logs Folder[help_open_logs|] Check for Updates...[help_check_updates|] — Version " +
          std::string(api::client::product.version_display) + "[|](off)",
  };
  // Both lists are indexed together below, so their sizes must agree first.
  ASSERT_EQ(submenus.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(line(submenus[i]), expected[i]);
}

TEST(ShellConfig, CtrlShortcutsDeliverTheirItemsIdentifiers) {
  // Must come before gtk_init_check, which needs a display to open. Declared first, it is also
  // destroyed last, after the window is gone.
  test_support::VirtualDisplay display;
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const auto config = ui::main_window::shell_config();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
  std::vector<std::string> chosen;
  menu::Target target{GTK_WINDOW(window), nullptr, [&](const std::string& id) { chosen.push_back(id); },
                      [] {}};
  // Building the bar registers the items' shortcuts in `accelerators`. The group is already
  // attached to the window, which is how the activation below finds them.
  gtk_container_add(GTK_CONTAINER(window), menu::build_menu_bar(*config.menu.menu, target, accelerators));
  gtk_widget_show_all(window);  // shortcuts act only in a window on screen
  while (gtk_events_pending()) gtk_main_iteration();

  struct Case {
    guint key;
    GdkModifierType modifiers;
    std::string id;  // empty: no item
  };
  const auto shift_ctrl = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  const Case cases[] = {
      {GDK_KEY_s, GDK_CONTROL_MASK, "file_save"}, {GDK_KEY_s, shift_ctrl, "file_save_as"},
      {GDK_KEY_n, GDK_CONTROL_MASK, "file_new"},  {GDK_KEY_o, GDK_CONTROL_MASK, "file_open"},
      {GDK_KEY_q, GDK_CONTROL_MASK, "app_quit"},  {GDK_KEY_i, GDK_CONTROL_MASK, ""},
      {GDK_KEY_e, GDK_CONTROL_MASK, ""},
  };
  for (const Case& c : cases) {
    chosen.clear();
    // Activates the shortcut directly on the window's groups, with no key event and so no need for
    // keyboard focus.
    gtk_accel_groups_activate(G_OBJECT(window), c.key, c.modifiers);
    // Compares the whole list, so an identifier delivered twice fails as well as a wrong one.
    EXPECT_EQ(chosen, c.id.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.id})
        << gdk_keyval_name(c.key) << " modifiers " << c.modifiers;
  }
  // The window goes first; the unref then drops the reference this test got from
  // gtk_accel_group_new.
  gtk_widget_destroy(window);
  g_object_unref(accelerators);
}

TEST(OpenedFiles, LocalFileUrlsDecodedAndAnythingElseSkipped) {
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  // Percent escapes are decoded as bytes: %20 is a space, and %C3%A9 is the two UTF-8 bytes of é.
  // The host may be empty or localhost, but not another machine. A relative file URL, another
  // scheme and a bare path give no path.
  const Case cases[] = {
      {"file:///home/ada/Hall%20A.kvproject", "/home/ada/Hall A.kvproject"},
      {"file://localhost/tmp/caf%C3%A9.kvproject", "/tmp/café.kvproject"},
      {"file://studio/tmp/x.kvproject", std::nullopt},
      {"korvane://open/x", std::nullopt},
      {"file:x.kvproject", std::nullopt},
      {"/tmp/x.kvproject", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto path = local_file(c.url);
    EXPECT_EQ(path ? std::optional<std::string>(path->string()) : std::nullopt, c.path) << c.url;
  }
}

// The list and the flag belong to the whole process and are not reset here, so the test relies on
// finding the list empty and the flag unset.
TEST(OpenedFiles, TheShellsHandlerCollectsInOrderUntilTheMainWindowTakesCharge) {
  const auto handler = ui::main_window::shell_config().custom_event_handler;
  ASSERT_TRUE(handler);
  // The web address between the two files must be dropped without ending the collection or
  // disturbing the order.
  handler(vexa_desktop::FilesOpened{
      {"file:///p/One.kvproject", "https://example.org/x", "file:///p/Two.kvproject"}});
  handler(vexa_desktop::LoopStarted{});
  {
    // The inner scope gives the lock back before the handler is called again, since this lock
    // guards the very list the handler adds to.
    std::lock_guard held(OPENED_FILES.lock);
    EXPECT_EQ(OPENED_FILES.paths,
              (std::vector<std::filesystem::path>{"/p/One.kvproject", "/p/Two.kvproject"}));
  }
  // From here on the handler must leave the list alone: the third file is not added and the size
  // stays at 2.
  OPENED_FILES_TAKEN.store(true);
  handler(vexa_desktop::FilesOpened{{"file:///p/Three.kvproject"}});
  std::lock_guard held(OPENED_FILES.lock);
  EXPECT_EQ(OPENED_FILES.paths.size(), 2u);
}

}  // namespace
