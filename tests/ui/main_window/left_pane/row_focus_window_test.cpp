// The left pane's rows under real keys in a real shell under Xvfb, its engine a fake one on the
// engine's port (the executable runs in a network namespace of its own): a row the keys chose
// keeps the focus when its list changes around it, and the EQ list's seats and their average are
// rows Tab reaches and Enter and Space choose.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/design/design.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/proto/command.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/ui/main_window/support/fake_engine_window.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

// What holds the focus: a row of the left list as "row" and its name, else a control by its name
// or text; "<none>" for nothing.
const std::string FOCUSED = R"((() => {
  const a = document.activeElement;
  if (!a || a === document.body) return '<none>';
  if (a.parentElement && a.parentElement.classList.contains('kv-list') && a.closest('[data-pane=left]'))
    return 'row ' + a.getAttribute('aria-label');
  return a.getAttribute('aria-label') || a.innerText.trim() || a.tagName;
})())";
// Whether the keyboard's mark, which Enter and Space act on and the ring is drawn by, is on.
const std::string KEY_MARK = "String(document.documentElement.hasAttribute('data-key-focus'))";

// Main and Fill measured at Position 1, Main at Position 2 too; "P1" and "P2" stored.
proto::State main_and_fill(std::string open_project) {
  using main_window_test::grid_trace;
  proto::State state;
  state.project.sources = {"Main", "Fill"};
  state.project.design.sources = {engine::design::Source::make("Main"), engine::design::Source::make("Fill")};
  state.project.traces = {grid_trace("Main", "Position 1", 1).wire(), grid_trace("Fill", "Position 1", 2).wire(),
                          grid_trace("Main", "Position 2", 3, -3).wire()};
  state.project.position = "Position 1";
  state.file.name = std::move(open_project);
  state.projects = {"P1", "P2"};
  return state;
}

class RowFocus : public FakeEngineWindow {
 protected:
  void open(const proto::State& state) {
    engine::settings::Settings prefs;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.save();
    open_window(state);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=left] .tab-btn').length", "3"));
  }
  void left_tab(const std::string& name) {
    click("Array.from(document.querySelectorAll('[data-pane=left] .tab-btn')).find(b => b.innerText.trim() === '" +
          name + "')");
    ASSERT_TRUE(shows("document.querySelector('[data-pane=left] .kv-list').getAttribute('aria-label')", name));
  }
  static std::string row(const std::string& name) {
    return "document.querySelector('[data-pane=left] .kv-list > [aria-label=\"" + name + "\"]')";
  }
  // Presses Tab until the focus is on `stop` (as FOCUSED says it), each press waiting for the
  // focus to move; the stops passed on the way, `stop` last.
  std::vector<std::string> tab_to(const std::string& stop, int most = 30) {
    std::vector<std::string> passed;
    for (int i = 0; i < most && (passed.empty() || passed.back() != stop); ++i) {
      text("window._kvTestFrom = document.activeElement");
      key(GDK_KEY_Tab);
      if (!shows("String(document.activeElement !== window._kvTestFrom)", "true", 10s)) break;
      passed.push_back(text(FOCUSED));
    }
    return passed;
  }
  // The EQ list on Main, chosen by a click on its row.
  void open_eq_on_main() {
    ASSERT_NO_FATAL_FAILURE(left_tab("Sources"));
    click(row("Main") + ".querySelector('.icon')");  // off the name, whose hint would cover the list
    ASSERT_TRUE(shows("document.querySelector('[data-pane=left] .kv-list').getAttribute('aria-label')", "Sources"));
    ASSERT_TRUE(shows(row("Average") + " !== null", "true"));
    click(row("Main") + ".querySelector('.icon')");
    ASSERT_TRUE(shows(row("Main") + ".className", "folder selected c0"));
  }
  static constexpr const char* ROWS =
      "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div'), r => r.getAttribute('aria-label'))"
      ".join('|')";
};

// Enter on a project row below the unsaved project's: the project opens, its row moves up as the
// Untitled row goes, and keeps the focus, so the next Tab goes on from it.
TEST_F(RowFocus, AProjectRowThatMovesUpAsItOpensKeepsTheFocus) {
  ASSERT_NO_FATAL_FAILURE(open(main_and_fill("")));
  ASSERT_NO_FATAL_FAILURE(left_tab("Projects"));
  ASSERT_TRUE(shows(ROWS, "Untitled|P1|P2"));
  const auto passed = tab_to("row P1");
  ASSERT_FALSE(passed.empty());
  ASSERT_EQ(passed.back(), "row P1") << testing::PrintToString(passed);
  key(GDK_KEY_Return);
  ASSERT_TRUE(run_until([&] { return sent<proto::command::Open>() == 1; }, 20s)) << "Enter opened nothing";
  engine->send(test_support::state_line(main_and_fill("P1")));
  ASSERT_TRUE(shows(ROWS, "P1|P2"));
  EXPECT_TRUE(shows(FOCUSED, "row P1")) << text(FOCUSED);
  EXPECT_EQ(text(KEY_MARK), "true");
  // Its own delete button is disabled: the next stop is P2.
  key(GDK_KEY_Tab);
  EXPECT_TRUE(shows(FOCUSED, "row P2")) << text(FOCUSED);
}

// In the EQ list, Enter or Space on a source below the equalised one: it becomes the equalised
// source and moves up above the seats, keeping the focus; the next Tab goes on to its own button.
TEST_F(RowFocus, AnEqSourceThatMovesUpAsItIsChosenKeepsTheFocus) {
  ASSERT_NO_FATAL_FAILURE(open(main_and_fill("Gig")));
  ASSERT_NO_FATAL_FAILURE(open_eq_on_main());
  for (const guint choose : {GDK_KEY_Return, GDK_KEY_space}) {
    SCOPED_TRACE(choose == GDK_KEY_Return ? "Enter" : "Space");
    click(row("Main") + ".querySelector('.icon')");
    ASSERT_TRUE(shows(ROWS, "Main|Position 1|Position 2|Average|Fill"));
    const auto passed = tab_to("row Fill");
    ASSERT_FALSE(passed.empty());
    ASSERT_EQ(passed.back(), "row Fill") << testing::PrintToString(passed);
    key(choose);
    ASSERT_TRUE(shows(ROWS, "Main|Fill|Position 1|Average"));
    EXPECT_TRUE(shows(FOCUSED, "row Fill")) << text(FOCUSED);
    EXPECT_EQ(text(KEY_MARK), "true");
    key(GDK_KEY_Tab);
    EXPECT_TRUE(shows(FOCUSED, "Fill: Delete")) << text(FOCUSED);
  }
}

// The seats and their average are rows like the others: Tab stops on each, before its buttons;
// Enter and Space pick it as a click does; each is a named item of the list, the picked one current.
TEST_F(RowFocus, TabReachesTheSeatsAndTheAverageAndEnterOrSpacePicksThem) {
  ASSERT_NO_FATAL_FAILURE(open(main_and_fill("Gig")));
  ASSERT_NO_FATAL_FAILURE(open_eq_on_main());
  text(row("Main") + ".focus()");
  EXPECT_EQ(tab_to("row Fill"),
            (std::vector<std::string>{"Main: Delete", "row Position 1", "Position 1: Show", "Position 1: Tick",
                                      "row Position 2", "Position 2: Show", "Position 2: Tick", "row Average",
                                      "Average: Show", "row Fill"}));

  const std::string read_as =
      "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > .trace'), r => r.getAttribute('role') + ' ' "
      "+ r.getAttribute('aria-label') + (r.getAttribute('aria-current') === 'true' ? ' (current)' : '')).join('|')";
  EXPECT_EQ(text(read_as), "listitem Position 1|listitem Position 2|listitem Average (current)");

  key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  ASSERT_TRUE(shows(FOCUSED, "Average: Show"));
  for (int i = 0; i < 4; ++i) key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  ASSERT_TRUE(shows(FOCUSED, "row Position 2"));
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows(read_as, "listitem Position 1|listitem Position 2 (current)|listitem Average"));
  EXPECT_TRUE(shows("document.querySelector('.tf-plot').classList.contains('predicted')", "true"));
  EXPECT_EQ(text(FOCUSED), "row Position 2");
  for (int i = 0; i < 3; ++i) key(GDK_KEY_Tab);
  ASSERT_TRUE(shows(FOCUSED, "row Average"));
  key(GDK_KEY_space);
  EXPECT_TRUE(shows(read_as, "listitem Position 1|listitem Position 2|listitem Average (current)"));
  EXPECT_EQ(text(FOCUSED), "row Average");
}

// Before the engine's state comes the window knows no position: the Positions list is empty, not
// a row without a name that a screen reader reads by its count, as "0".
TEST_F(RowFocus, BeforeTheEnginesStateThePositionsListHasNoRow) {
  engine.emplace(test_support::greeting(main_and_fill("Gig")), engine::client::PORT);
  engine->set_trickle(0, 1h);  // connected, its greeting still to come
  shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
  ASSERT_TRUE(shell);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s)) << "never revealed";
  ASSERT_TRUE(run_until([&] { return engine->connections() == 1; }, 30s));
  ASSERT_TRUE(shows("document.querySelector('[data-pane=left] .kv-list').getAttribute('aria-label')", "Positions"));
  EXPECT_EQ(text("document.querySelectorAll('[data-pane=left] .kv-list > div').length"), "0") << text(ROWS);
}

}  // namespace
