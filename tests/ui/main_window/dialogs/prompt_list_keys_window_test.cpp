// A prompt's drop-down from the keyboard in a real shell under Xvfb, its engine a fake one on the
// engine's port: the Wing prompt's target list opens with Down, keeps the focus on Tab, and Escape
// or Enter in the open list only close the list, never the prompt under it; the focus goes back
// to the drop-down.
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

class PromptListKeys : public WindowPage {
 protected:
  void open() {
    engine::settings::Settings prefs;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.save();
    proto::State state;
    state.project.sources = {"Main L"};
    state.project.design.sources = {engine::design::Source::make("Main L")};
    state.project.traces = {main_window_test::grid_trace("Main L", "Position 1", 1).wire()};
    state.project.position = "Position 1";
    engine.emplace(test_support::greeting(state), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s))
        << "never revealed";
  }
  // The title of the open prompt, "none" without one.
  static constexpr const char* PROMPT =
      "(() => { const d = document.querySelector('[role=dialog]'); return d ? d.getAttribute('aria-label') : "
      "'none'; "
      "})()";
  static constexpr const char* LIST = "String(!!document.querySelector('[role=listbox]'))";

  std::optional<test_support::FakeEngine> engine;
};

TEST_F(PromptListKeys, EscapeAndEnterInAPromptsOpenListCloseOnlyTheList) {
  open();
  click(
      "Array.from(document.querySelectorAll('[data-pane=right] .tab-btn')).find(b => b.innerText.trim() === "
      "'EQ')");
  const std::string wing =
      "Array.from(document.querySelectorAll('[data-pane=right] .button')).find(b => b.innerText.trim() === "
      "'Wing')";
  ASSERT_TRUE(shows("String(!!(" + wing + ") && !(" + wing + ").disabled)", "true"));
  click(wing);
  ASSERT_TRUE(shows(PROMPT, "Send Main L to Wing"));
  const std::string target = "document.querySelector('[role=dialog] .dropdown-container button')";
  text(target + ".focus()");
  ASSERT_TRUE(shows("document.activeElement === " + target, "true"));

  key(GDK_KEY_Down);
  ASSERT_TRUE(shows(LIST, "true"));
  ASSERT_TRUE(shows("document.activeElement.getAttribute('role')", "option"));
  key(GDK_KEY_Tab);  // the list keeps the focus: the prompt's own Tab does not take it back to its controls
  pause(300ms);  // the focus may not move
  EXPECT_EQ(text("document.activeElement.getAttribute('role')"), "option");
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(LIST, "false"));
  EXPECT_TRUE(shows("document.activeElement === " + target, "true"))
      << "the focus goes back to the drop-down";
  pause(500ms);  // nothing else may close
  EXPECT_EQ(text(PROMPT), "Send Main L to Wing") << "Escape closed the list only";

  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(LIST, "true"));
  ASSERT_TRUE(shows("document.activeElement.getAttribute('role')", "option"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(LIST, "false"));
  EXPECT_TRUE(shows("document.activeElement === " + target, "true"));
  pause(500ms);  // nothing may be sent or closed
  EXPECT_EQ(text(PROMPT), "Send Main L to Wing") << "Enter chose in the list and sent nothing";

  key(GDK_KEY_Escape);
  EXPECT_TRUE(shows(PROMPT, "none")) << "with the list closed, Escape cancels the prompt";
}

}  // namespace
