// The Align tab in a real shell under Xvfb, its engine a fake one on the engine's port: a delay
// search started with real clicks, its panel as it looks in both themes, Escape putting the
// strips back, and a session that outlives the engine going away.
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/design/design.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

// Main L and Main R measured at Position 1, Main R's strip delayed by 1 ms.
proto::State two_mains() {
  proto::State state;
  state.project.sources = {"Main L", "Main R"};
  auto r = engine::design::Source::make("Main R");
  r.delay_ms = 1;
  state.project.design.sources = {engine::design::Source::make("Main L"), r};
  state.project.traces = {main_window_test::grid_trace("Main L", "Position 1", 1).wire(),
                          main_window_test::grid_trace("Main R", "Position 1", 2).wire()};
  return state;
}

class AlignTabWindow : public WindowPage {
 protected:
  void open(bool dark) {
    engine::settings::Settings prefs;
    prefs.dark_mode = dark;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.save();
    engine.emplace(test_support::greeting(two_mains()), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s)) << "never revealed";
    ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=right] .tab-btn').length", "3"));
  }

  static std::string button(const std::string& within, const std::string& label) {
    return "Array.from(document.querySelectorAll('" + within + " button')).find(b => b.innerText.trim() === '" + label +
           "')";
  }
  // The Delay ms stepper of the card named `name`.
  std::string delay_of(const std::string& name) {
    return text("Array.from(document.querySelectorAll('.kv-card')).find(c => c.querySelector('.name') && "
                "c.querySelector('.name').innerText === '" +
                name + "').querySelectorAll('.row input')[1].value");
  }
  // Opens Main L's alignment on the Align tab and runs the delay search.
  void delay_search() {
    click(button(".tab-bar", "Align"));
    ASSERT_TRUE(shows("document.querySelectorAll('.kv-list .kv-card').length", "2"));
    click(button(".kv-list .kv-card", "Align"));
    ASSERT_TRUE(shows("document.querySelector('.kv-align .alert-title').innerText", "Align Main L"));
    click(button(".kv-align", "Delay"));
    ASSERT_TRUE(shows("document.querySelector('.kv-align .result').innerText", "Delay of Main L: +1.00 ms"));
  }
  void screenshot(const std::string& name) {
    pointer_event(view(), GDK_MOTION_NOTIFY, 100, 400);  // no hint or read-out under the pointer
    WindowPage::screenshot(name);
  }
  void align_tab(bool dark) {
    open(dark);
    delay_search();
    // The aligned source's whole card above its panel: the clicks left the pane scrolled to them.
    text("document.querySelector('[data-pane=right] .kv-list .kv-card').scrollIntoView({block: 'start'})");
    screenshot(dark ? "align_tab_dark" : "align_tab_light");
  }

  // The strips the engine has been sent on its newest connection, in order.
  std::vector<engine::design::Source> strips_received() {
    std::vector<engine::design::Source> strips;
    for (const auto& line : engine->received())
      if (auto command = proto::parse<proto::Command>(line))
        if (auto* edit = std::get_if<proto::command::Edit>(&*command))
          if (auto* source = std::get_if<proto::edits::Source>(&edit->edit)) strips.push_back(source->strip);
    return strips;
  }
  bool offline() { return shows("String(!!document.querySelector('.offline'))", "true"); }
  // The engine goes away; the window keeps trying its port. Should the window start an engine of
  // its own meanwhile, that is this test program, which then runs no test.
  void engine_leaves() {
    ::setenv("GTEST_FILTER", "-*", 1);
    engine.reset();
    ASSERT_TRUE(offline()) << "the window never noticed";
  }
  // An engine on the port again, holding `state`.
  void engine_returns(const proto::State& state) {
    // The port is free once the old engine's sockets have all closed.
    ASSERT_TRUE(run_until(
        [&] {
          try {
            engine.emplace(test_support::greeting(state), engine::client::PORT);
            return true;
          } catch (const std::exception&) {
            return false;
          }
        },
        10s));
    ASSERT_TRUE(shows("String(!!document.querySelector('.offline'))", "false")) << "never reconnected";
  }
  static bool delayed(const engine::design::Source& strip, float ms) { return strip.delay_ms == ms; }

  std::optional<test_support::FakeEngine> engine;
};

// The engine as it is after the delay search: Main L's strip delayed by 1 ms.
proto::State after_delay_search() {
  proto::State state = two_mains();
  state.project.design.sources[0].delay_ms = 1;
  return state;
}

TEST_F(AlignTabWindow, ScreenshotAlignTabLight) { align_tab(false); }
TEST_F(AlignTabWindow, ScreenshotAlignTabDark) { align_tab(true); }

TEST_F(AlignTabWindow, ADelayIsTriedWithClicksAndEscapePutsTheStripsBack) {
  open(false);
  delay_search();
  EXPECT_TRUE(text("document.querySelectorAll('.kv-align .result')[1].innerText").starts_with("Main L delayed 1.00 ms more"));
  EXPECT_EQ(delay_of("Main L"), "1");
  EXPECT_TRUE(shows("document.querySelector('.tf-plot').classList.contains('predicted')", "true"));
  press_key(window(), GDK_KEY_Escape, GdkModifierType(0));
  ASSERT_TRUE(shows("document.querySelectorAll('.kv-align').length", "0"));
  EXPECT_EQ(delay_of("Main L"), "0");
  EXPECT_EQ(delay_of("Main R"), "1");
}

// The second strip's card stands low in the list: the panel opening under it comes into view,
// its results and both closing buttons above the pinned card, without any scrolling by hand.
TEST_F(AlignTabWindow, TheSecondStripsPanelOpensInView) {
  open(false);
  click(button(".tab-bar", "Align"));
  ASSERT_TRUE(shows("document.querySelectorAll('.kv-list .kv-card').length", "2"));
  click(
      "Array.from(document.querySelectorAll('.kv-list .kv-card')[1].querySelectorAll('button'))"
      ".find(b => b.innerText.trim() === 'Align')");
  ASSERT_TRUE(shows("document.querySelector('.kv-align .alert-title').innerText", "Align Main R"));
  const std::string hidden = R"((() => {
    const list = document.querySelector('[data-pane=right] .kv-list').getBoundingClientRect();
    const parts = [...document.querySelectorAll('.kv-align .result, .kv-align button')];
    return parts.filter((e) => { const r = e.getBoundingClientRect(); return r.top < list.top || r.bottom > list.bottom; })
        .map((e) => e.innerText.trim()).join('|');
  })())";
  EXPECT_TRUE(shows(hidden, "", 10s)) << "out of sight: " << text(hidden);
}

// While the engine is away the saved strips stay with the session, whatever closes it; once the
// same project is back they go back to the engine, by Escape or by the tab left meanwhile. A
// project replaced in between gets none of them.
TEST_F(AlignTabWindow, ASessionOutlivesTheEngineGoingAwayAndPutsTheStripsBackOnItsReturn) {
  open(false);
  delay_search();
  ASSERT_NO_FATAL_FAILURE(engine_leaves());
  press_key(window(), GDK_KEY_Escape, GdkModifierType(0));
  pause(300ms);  // nothing may close it
  EXPECT_EQ(text("document.querySelectorAll('.kv-align').length"), "1") << "Escape while away closed the session";
  ASSERT_NO_FATAL_FAILURE(engine_returns(after_delay_search()));
  EXPECT_EQ(text("document.querySelectorAll('.kv-align').length"), "1");
  press_key(window(), GDK_KEY_Escape, GdkModifierType(0));
  ASSERT_TRUE(shows("document.querySelectorAll('.kv-align').length", "0"));
  EXPECT_EQ(delay_of("Main L"), "0");
  ASSERT_TRUE(run_until([&] { const auto s = strips_received(); return s.size() == 1 && s[0] == two_mains().project.design.sources[0]; }, 10s))
      << "the saved Main L never reached the engine";

  // The Config tab chosen while away: the session waits, hidden, and ends on the engine's return.
  delay_search();
  ASSERT_NO_FATAL_FAILURE(engine_leaves());
  click(button("[data-pane=right] .tab-bar", "Config"));
  ASSERT_TRUE(shows("Array.from(document.querySelectorAll('[data-pane=right] .tab-btn.active'), b => b.innerText).join()",
                    "Config"));
  ASSERT_NO_FATAL_FAILURE(engine_returns(after_delay_search()));
  ASSERT_TRUE(run_until([&] { const auto s = strips_received(); return s.size() == 1 && delayed(s[0], 0); }, 10s))
      << "the strips stayed as the candidate left them";
  click(button("[data-pane=right] .tab-bar", "Align"));
  ASSERT_TRUE(shows("document.querySelectorAll('.kv-list .kv-card').length", "2"));
  EXPECT_EQ(text("document.querySelectorAll('.kv-align').length"), "0");
  EXPECT_EQ(delay_of("Main L"), "0");
  EXPECT_EQ(text("String(" + button(".kv-list .kv-card", "Align") + ".disabled)"), "false") << "a session still open";

  // Another project on the return: the session ends and writes nothing into it.
  delay_search();
  ASSERT_NO_FATAL_FAILURE(engine_leaves());
  proto::State other = after_delay_search();
  other.project.traces.clear();
  ASSERT_NO_FATAL_FAILURE(engine_returns(other));
  ASSERT_TRUE(shows("document.querySelectorAll('.kv-align').length", "0"));
  pause(500ms);  // nothing may be sent
  EXPECT_TRUE(strips_received().empty());
  EXPECT_EQ(delay_of("Main L"), "1") << "the new project's strip as it came";
}

}  // namespace
