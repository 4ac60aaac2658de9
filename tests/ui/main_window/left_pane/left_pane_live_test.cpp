// The left pane on a real engine measuring the virtual room, in the main window under Xvfb:
// traces stored through the engine's own commands appear under their position and source, and
// real clicks select, show, fold and flip them. The executable runs in a network namespace of
// its own, so the engine's fixed port is this test's.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "tests/ui/main_window/support/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

class LeftPaneLive : public LiveWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    ASSERT_NO_FATAL_FAILURE(open_with_client());
  }

  // Stores the running measurement as a trace of `source`, asking again when the engine did not
  // have a capture in time (it answers with a notice, which is dismissed); true once the pane
  // lists `traces` trace rows. A busy engine stores late: only its notice means asking again,
  // else a second trace would be stored.
  bool capture(const std::string& source, const std::string& name, int traces) {
    const std::string count = "String(document.querySelectorAll('[data-pane=left] .trace').length)";
    const std::string notices = "String(document.querySelectorAll('.alert-card').length)";
    for (int attempt = 0; attempt < 3; ++attempt) {
      send({proto::command::Snap{}, proto::command::Store{source, name}});
      if (!run_until([&] { return text(count) == std::to_string(traces) || text(notices) == "1"; }, 20s))
        return false;
      if (text(count) == std::to_string(traces)) return true;
      press_key(window(), GDK_KEY_Escape, GdkModifierType(0));
      if (!shows(notices, "0")) return false;
    }
    return false;
  }
  // The centre of the n-th element the selector finds (or of the first `inner` inside it), in
  // window coordinates.
  std::pair<double, double> centre(const std::string& selector, int n, const std::string& inner) {
    std::string element = "document.querySelectorAll('" + selector + "')[" + std::to_string(n) + "]";
    if (!inner.empty()) element += ".querySelector('" + inner + "')";
    const auto at =
        text("(() => { const r = " + element +
             ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2].join(' '); })()");
    double x = 0, y = 0;
    std::sscanf(at.c_str(), "%lf %lf", &x, &y);
    return {x, y};
  }
  void click(const std::string& selector, int n = 0, const std::string& inner = "") {
    const auto [x, y] = centre(selector, n, inner);
    click_at(view(), x, y);
  }
  void right_click(const std::string& selector, int n = 0) {
    const auto [x, y] = centre(selector, n, ".name");
    pointer_event(view(), GDK_BUTTON_PRESS, x, y, 3, 0);
    pointer_event(view(), GDK_BUTTON_RELEASE, x, y, 3, 0);
  }
  void close_menu() {
    click(".context-menu-overlay");
    ASSERT_TRUE(shows("String(!!document.querySelector('.context-menu-popup'))", "false"));
  }
  // Taken with the pointer over the empty plot corner, so no hint covers the rows.
  void screenshot(const std::string& name) {
    fs::create_directories(SCREENSHOT_DIR);
    pointer_event(view(), GDK_MOTION_NOTIFY, 640, 790);
    EXPECT_TRUE(settled(view(), false)) << name;
    EXPECT_TRUE(write_snapshot(view(), fs::path(SCREENSHOT_DIR) / (name + ".png"))) << name;
  }

};

const std::string ROWS =
    "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div'), "
    "d => d.className + ':' + d.textContent).join('|')";
const std::string MENU =
    "Array.from(document.querySelectorAll('.context-menu-item'), i => i.textContent).join('|')";

TEST_F(LeftPaneLive, ScreenshotCapturedTracesAreListedSelectedShownFoldedAndFlipped) {
  namespace c = proto::command;
  namespace e = proto::edits;
  send({c::Edit{e::AddSource{"Main L"}}, c::Edit{e::AddSource{"Main R"}}, c::Edit{e::AddSource{"Sub"}},
        c::Start{}});
  ASSERT_TRUE(run_until(
      [&] {
        return text(
                   "(document.getElementById('tf-mag') || {getAttribute: () => ''})"
                   ".getAttribute('d')") != "";
      },
      30s))
      << "the room never ran";
  const std::string first = text("document.querySelector('[data-pane=left] .folder .name').textContent");
  ASSERT_TRUE(capture("Main L", "", 1));
  ASSERT_TRUE(capture("Sub", "Sub near", 2));
  send({c::Edit{e::Position{"Balcony"}}});
  ASSERT_TRUE(capture("Main L", "", 3));
  ASSERT_TRUE(capture("Main R", "", 4));
  send({c::Stop{}});
  ASSERT_TRUE(shows(ROWS, "folder:" + first +
                              "2|trace c0:Main L|trace c2:Sub nearSub|folder selected:Balcony2|"
                              "trace c0:Main L|trace c1:Main R"))
      << text(ROWS);

  // A click selects a trace row; its eye asks the engine to hide the trace.
  click("[data-pane=left] .trace", 1, ".name");
  ASSERT_TRUE(
      shows("document.querySelectorAll('[data-pane=left] .trace')[1].className", "trace selected c2"));
  click("[data-pane=left] .trace", 1, ".button");  // its eye
  EXPECT_TRUE(shows(
      "document.querySelectorAll('[data-pane=left] .trace')[1].querySelector('img').src.includes('eye-off')",
      "true"));

  // The item menu of a position flips every trace there through the engine.
  right_click("[data-pane=left] .folder", 0);
  ASSERT_TRUE(shows(MENU, "Rename|Delete|    Flip polarity of every trace here")) << text(MENU);
  click(".context-menu-item", 2);
  ASSERT_TRUE(shows("String(!!document.querySelector('.context-menu-popup'))", "false"));
  right_click("[data-pane=left] .folder", 0);
  EXPECT_TRUE(shows(MENU, "Rename|Delete|\u2713 Polarity flipped (every trace here)")) << text(MENU);
  close_menu();
  right_click("[data-pane=left] .trace", 0);
  EXPECT_TRUE(shows(MENU, "Rename|Delete|\u2713 Polarity flipped")) << text(MENU);
  screenshot("left_pane_item_menu_dark");
  close_menu();

  // A click on another position moves the engine there.
  click("[data-pane=left] .folder", 0, ".name");
  EXPECT_TRUE(shows("document.querySelector('[data-pane=left] .folder').className", "folder selected"));
  screenshot("left_pane_positions_dark");

  // Folding hides a position's traces and is kept with the preferences.
  click("[data-pane=left] .folder", 1, ".button");  // its fold button
  const std::string rows =
      "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div'), "
      "d => d.className.split(' ')[0] + ':' + d.querySelector('.name').textContent).join('|')";
  EXPECT_TRUE(shows(rows, "folder:" + first + "|trace:Main L|trace:Sub near|folder:Balcony")) << text(rows);
  EXPECT_TRUE(run_until(
      [&] { return engine::settings::Settings::load().folded == std::vector<std::string>{"Balcony"}; }, 30s));

  press_key(window(), GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows("document.body.className.split(' ')[0]", "light"));
  screenshot("left_pane_positions_light");

  // The Sources tab: a source row opens the EQ tab on that source.
  click("[data-pane=left] .tab-btn", 2);
  ASSERT_TRUE(shows(ROWS, "trace selected c0:Main L2|trace c1:Main R1|trace c2:Sub1")) << text(ROWS);
  screenshot("left_pane_sources_light");
  click("[data-pane=left] .trace", 2, ".name");
  EXPECT_TRUE(shows("document.querySelector('[data-pane=right] .tab-btn.active').textContent", "EQ"));
  click("[data-pane=right] .tab-btn", 0);
  press_key(window(), GDK_KEY_v, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows("document.body.className.split(' ')[0]", "dark"));
  click("[data-pane=left] .tab-btn", 2);
  screenshot("left_pane_sources_dark");

  // The Projects tab: the unsaved project, then the same project once stored under a name.
  click("[data-pane=left] .tab-btn", 0);
  ASSERT_TRUE(shows(ROWS, "trace selected:Untitled\u25CF")) << text(ROWS);
  send({c::SaveAs{"Gig"}});
  ASSERT_TRUE(shows(ROWS, "trace selected:Gig")) << text(ROWS);
  EXPECT_EQ(text("String(document.querySelector('[data-pane=left] .trace .button').disabled)"), "true");
  screenshot("left_pane_projects_dark");
}

}  // namespace
