// The left pane's rows from the keyboard in a real shell under Xvfb, its engine a fake one on the
// engine's port: every row with a menu takes the focus, and a focused project row opens its menu
// with the menu key or Shift+F10, whose entries open the rename and delete prompts.
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/design/design.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

// One source measured at one position, in the open project "Gig"; "Rehearsal" is stored too.
proto::State two_projects() {
  proto::State state;
  state.project.sources = {"Main L"};
  state.project.design.sources = {engine::design::Source::make("Main L")};
  state.project.traces = {main_window_test::grid_trace("Main L", "Position 1", 1).wire()};
  state.project.position = "Position 1";
  state.file.name = "Gig";
  state.projects = {"Gig", "Rehearsal"};
  return state;
}

class LeftPaneKeys : public WindowPage {
 protected:
  void open() {
    engine::settings::Settings prefs;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.save();
    engine.emplace(test_support::greeting(two_projects()), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s))
        << "never revealed";
    ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=left] .tab-btn').length", "3"));
  }
  void tab(const std::string& name) {
    click(
        "Array.from(document.querySelectorAll('[data-pane=left] .tab-btn')).find(b => b.innerText.trim() === "
        "'" +
        name + "')");
    ASSERT_TRUE(
        shows("document.querySelector('[data-pane=left] .kv-list').getAttribute('aria-label')", name));
  }
  // The rows of the left list that take the focus when asked, by their names.
  std::string focusable_rows() {
    return text(
        "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div')).filter(r => { r.focus();"
        " return document.activeElement === r; }).map(r => r.querySelector('.name').innerText).join(' | ')");
  }
  static std::string row(const std::string& name) {
    return "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div')).find(r => "
           "r.querySelector('.name').innerText === '" +
           name + "')";
  }
  // The focused menu entry, or what else has the focus.
  std::string focused_entry() {
    return text(
        "document.activeElement.getAttribute('role') + ' ' + document.activeElement.textContent.trim()");
  }
  // The title of the open prompt, "none" without one.
  static constexpr const char* PROMPT =
      "(() => { const d = document.querySelector('[role=dialog]'); return d ? d.getAttribute('aria-label') : "
      "'none'; "
      "})()";

  std::optional<test_support::FakeEngine> engine;
};

TEST_F(LeftPaneKeys, RowsWithAMenuTakeTheFocusAndAProjectRowOpensItsMenuFromTheKeyboard) {
  open();
  EXPECT_EQ(focusable_rows(), "Position 1 | Main L @ Position 1") << "the position and its trace";
  ASSERT_NO_FATAL_FAILURE(tab("Sources"));
  EXPECT_EQ(focusable_rows(), "Main L");
  ASSERT_NO_FATAL_FAILURE(tab("Projects"));
  EXPECT_EQ(focusable_rows(), "Gig | Rehearsal");

  // The menu key on a project: Rename, Delete and Export…, from the first; Delete opens its prompt.
  text(row("Rehearsal") + ".focus()");
  key(GDK_KEY_Menu);
  ASSERT_TRUE(shows("document.activeElement.textContent.trim()", "Rename")) << focused_entry();
  EXPECT_EQ(
      text("Array.from(document.querySelectorAll('[role=menu] [role=menuitem]'), i => i.textContent.trim())"
           ".join(' | ')"),
      "Rename | Delete | Export…");
  key(GDK_KEY_Down);
  ASSERT_TRUE(shows("document.activeElement.textContent.trim()", "Delete")) << focused_entry();
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(PROMPT, "Delete the project Rehearsal?")) << text(PROMPT);
  EXPECT_EQ(text("document.querySelectorAll('[role=menu]').length"), "0");
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(PROMPT, "none"));

  // Shift+F10 on the open project: Rename.
  text(row("Gig") + ".focus()");
  key(GDK_KEY_F10, GDK_SHIFT_MASK);
  ASSERT_TRUE(shows("document.activeElement.textContent.trim()", "Rename")) << focused_entry();
  key(GDK_KEY_space);
  EXPECT_TRUE(shows(PROMPT, "Rename project")) << text(PROMPT);
}

TEST_F(LeftPaneKeys, TheEqListsSourceRowTakesTheFocus) {
  open();
  ASSERT_NO_FATAL_FAILURE(tab("Sources"));
  click(row("Main L") + ".querySelector('.icon')");
  ASSERT_TRUE(shows("document.querySelector('[data-pane=left] .folder.selected') !== null", "true"));
  EXPECT_EQ(text("(() => { const r = document.querySelector('[data-pane=left] .folder.selected'); r.focus();"
                 " return String(document.activeElement === r); })()"),
            "true");
}

}  // namespace
