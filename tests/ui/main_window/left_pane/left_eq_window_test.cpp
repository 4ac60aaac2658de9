// The left pane's EQ list in a real shell under Xvfb, its engine a fake one on the engine's port:
// a Sources row opens the EQ tab with the source's seats, a seat is picked with a real click, and
// the list as it looks in both themes.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/design/design.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/support/fake_engine.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

// Main L measured at two positions 3 dB apart, Main R at the first; the engine at the first.
proto::State mains_at_two_positions() {
  using main_window_test::grid_trace;
  proto::State state;
  state.project.sources = {"Main L", "Main R"};
  state.project.design.sources = {engine::design::Source::make("Main L"), engine::design::Source::make("Main R")};
  state.project.traces = {grid_trace("Main L", "Position 1", 1).wire(), grid_trace("Main R", "Position 1", 2).wire(),
                          grid_trace("Main L", "Position 2", 3, -3).wire()};
  state.project.position = "Position 1";
  return state;
}

constexpr const char* LEFT = "[data-pane=left]";

class LeftEqWindow : public testing::Test {
 protected:
  void SetUp() override {
    environment.emplace();
    auto failure = environment->start_gtk();
    ASSERT_FALSE(failure) << *failure;
  }

  GtkWindow* window() { return shell->window().window(); }
  WebKitWebView* view() { return shell->window().web_view(); }
  std::string text(const std::string& script) { return page_text(view(), script).value_or("<no answer>"); }
  bool shows(const std::string& script, const std::string& expected) {
    return run_until([&] { return text(script) == expected; }, 20s);
  }
  void click(const std::string& element_script) {
    const std::string r = "(() => { const r = (" + element_script + ").getBoundingClientRect(); return ";
    click_at(view(), std::stod(text(r + "r.left + r.width / 2; })()")),
             std::stod(text(r + "r.top + r.height / 2; })()")));
  }
  static std::string in_left(const std::string& selector) {
    return std::string("document.querySelector('") + LEFT + " " + selector + "')";
  }
  // Rows of the left list as class, name and count.
  std::string rows() {
    return text(std::string("Array.from(document.querySelectorAll('") + LEFT +
                " .kv-list > div')).map(r => r.className + ' ' + "
                "Array.from(r.querySelectorAll('.name, .count')).map(s => s.innerText).join(' ')).join(' | ')");
  }

  // Opens the window, then Main L's EQ list from its Sources row.
  void open_eq_list(bool dark) {
    engine::settings::Settings prefs;
    prefs.dark_mode = dark;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.save();
    engine.emplace(test_support::greeting(mains_at_two_positions()), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s)) << "never revealed";
    ASSERT_TRUE(shows(std::string("document.querySelectorAll('") + LEFT + " .tab-btn').length", "3"));
    click("Array.from(document.querySelectorAll('" + std::string(LEFT) +
          " .tab-btn')).find(b => b.innerText.trim() === 'Sources')");
    ASSERT_TRUE(shows(std::string("document.querySelectorAll('") + LEFT + " .kv-list .trace').length", "2"));
    click(in_left(".kv-list .trace.c0 .icon"));  // off the name, whose hint would stay over the new list
    ASSERT_TRUE(shows(in_left(".folder.selected.c0") + " !== null", "true"));
  }

  std::optional<WindowTestEnvironment> environment;
  std::optional<test_support::FakeEngine> engine;
  std::unique_ptr<OpenShell> shell;
};

void screenshot(WebKitWebView* view, const std::string& name) {
  fs::create_directories(SCREENSHOT_DIR);
  pointer_event(view, GDK_MOTION_NOTIFY, 130, 600);  // on the pane below its rows: no hint or read-out
  EXPECT_TRUE(settled(view, false)) << name;
  EXPECT_TRUE(write_snapshot(view, fs::path(SCREENSHOT_DIR) / (name + ".png"))) << name;
}

TEST_F(LeftEqWindow, ASourceRowOpensItsSeatsAndASeatClickTurnsPredictedOn) {
  open_eq_list(false);
  EXPECT_EQ(rows(), "folder selected c0 Main L 2 | trace c0 Position 1 +1.5 dB | trace c1 Position 2 -1.5 dB | "
                    "trace avg selected Average | folder c1 Main R 1");
  click(in_left(".trace.c1"));
  ASSERT_TRUE(shows(in_left(".trace.selected.c1") + " !== null", "true"));
  EXPECT_EQ(text(in_left(".trace.avg") + ".className"), "trace avg");
  EXPECT_TRUE(shows("document.querySelector('.tf-plot').classList.contains('predicted')", "true"));
}

TEST_F(LeftEqWindow, ScreenshotLeftEqListLight) {
  open_eq_list(false);
  screenshot(view(), "left_eq_list_light");
}
TEST_F(LeftEqWindow, ScreenshotLeftEqListDark) {
  open_eq_list(true);
  screenshot(view(), "left_eq_list_dark");
}

}  // namespace
