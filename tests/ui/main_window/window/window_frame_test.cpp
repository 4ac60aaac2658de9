// The main window in a real shell under Xvfb, its engine a fake one on the engine's port (the
// executable runs in a network namespace of its own): start-up look, the quit question, the engine's build
// offer and a real drag of the left splitter. The look tests write their screenshots into the
// build folder.
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "src/engine/client/endpoint.hpp"
#include "src/engine/settings/settings.hpp"
#include "src/proto/version.hpp"
#include "src/ui/link/spawn_engine.hpp"
#include "src/ui/main_window/window/main_window.hpp"
#include "src/ui/main_window/startup/shell_config.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "tests/support/fake_engine.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

// A main window on a fresh configuration, its engine answering with `greeting`.
class MainWindowFrame : public WindowPage {
 protected:
  // Returns once the window is visible and the page has drawn its container, so that the tests can
  // query elements straight away.
  void open(std::string greeting) {
    // The fake engine has to be listening on the port before the shell opens, since the window
    // looks for its engine there at start-up.
    engine.emplace(std::move(greeting), engine::client::PORT);
    shell = open_shell(ui::main_window::shell_config(), vdom::component(ui::main_window::main_window));
    ASSERT_TRUE(shell);
    // Two waits, because a visible GTK window doesn't mean that the page inside has rendered.
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_visible(GTK_WIDGET(window())); }, 30s)) << "never revealed";
    ASSERT_TRUE(run_until([&] { return text("document.querySelector('.kv-container') !== null") == "true"; }, 30s));
  }

  std::string class_of(const std::string& selector) {
    return text("(document.querySelector('" + selector + "') || {className: '<none>'}).className");
  }
  // Each card becomes title|content|button|button, and several cards are joined by "||". One
  // comparison thus covers the wording, the order of the buttons and the number of cards. With no
  // card open the result is empty.
  std::string dialog_text() {
    return text(
        "Array.from(document.querySelectorAll('.alert-card')).map(c => [c.querySelector('.alert-title').innerText, "
        "c.querySelector('.alert-content').textContent, ...Array.from(c.querySelectorAll('button'), "
        "b => b.innerText.trim())].join('|')).join('||')");
  }

  // Filled by open(), because each test chooses the greeting its engine answers with.
  std::optional<test_support::FakeEngine> engine;
};

TEST_F(MainWindowFrame, ScreenshotDarkStartsStyledConnectedAndAsksBeforeItCloses) {
  open(test_support::greeting());
  EXPECT_STREQ(gtk_window_get_title(window()), "Korvane - Untitled");
  EXPECT_EQ(text("document.body.className"), "dark ui-tiny") << "the preferences' defaults";
  EXPECT_EQ(class_of(".kv-container"), "kv-container");
  // The whole class string is compared, so this also shows the pane is connected: a pane without a
  // usable engine has "offline" added.
  EXPECT_EQ(class_of("[data-pane=left]"), "kv-sidebar");
  EXPECT_EQ(class_of("[data-pane=right]"), "kv-sidebar right");
  EXPECT_EQ(text("window._stepperEnterBlur === true"), "true");
  screenshot("main_window_dark");

  // Closing only raises the question here; the window stays until one of the answers is chosen.
  gtk_window_close(window());
  ASSERT_TRUE(shows("document.querySelectorAll('.alert-card').length", "1"));
  EXPECT_EQ(dialog_text(),
            "Quit Korvane|The engine keeps the project and can go on measuring after this window closes.|"
            "Cancel|Leave Running|Shut Down Engine");
  gtk_window_close(window());
  // A wait for the count 1 would succeed at once, since one card is already there. Only a fixed
  // pause gives a second card time to appear.
  pause(1s);  // nothing may be added
  EXPECT_EQ(text("document.querySelectorAll('.alert-card').length"), "1") << "a second close adds nothing";
  screenshot("quit_dialog_dark");

  press_key(window(), GDK_KEY_Escape, GdkModifierType(0));
  EXPECT_TRUE(shows("document.querySelectorAll('.alert-card').length", "0"));
  EXPECT_FALSE(shell->exited);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window()))) << "Escape keeps the window";
  // Escape has to clear the pending question too, otherwise this close would be taken for a
  // repeated one and show nothing.
  gtk_window_close(window());
  EXPECT_TRUE(shows("document.querySelectorAll('.alert-card').length", "1")) << "a later close asks again";
}

TEST_F(MainWindowFrame, ScreenshotLightFollowsTheStoredPreferences) {
  engine::settings::Settings prefs;
  prefs.dark_mode = false;
  prefs.ui_size = engine::settings::UiSize::Normal;
  // Saved before open(), because the window takes its theme and size from the stored file when it
  // starts.
  prefs.save();
  open(test_support::greeting());
  // The theme and the size class are joined by a space, as in "dark ui-tiny". Normal has an empty
  // size class, which leaves the space at the end.
  EXPECT_EQ(text("document.body.className"), "light ") << "Normal size adds no class";
  screenshot("main_window_light");
  gtk_window_close(window());
  ASSERT_TRUE(shows("document.querySelectorAll('.alert-card').length", "1"));
  screenshot("quit_dialog_light");
}

TEST_F(MainWindowFrame, AnEngineOfAnotherProtocolLeavesThePanesOfflineAndIsOfferedARestart) {
  proto::State state;
  // The greeting is a hello line followed by a state line. The hello differs from this window's
  // own only in the protocol number, and the panes must stay offline even though a state arrives
  // with it.
  open(test_support::hello_line(proto::protocol_version + 1, ui::link::engine_mtime()) +
       test_support::state_line(state));
  EXPECT_TRUE(shows("document.querySelector('[data-pane=left]').className", "kv-sidebar offline"));
  EXPECT_EQ(class_of("[data-pane=right]"), "kv-sidebar right offline");
  ASSERT_TRUE(shows("(document.querySelector('.alert-title') || {}).innerText", "The Engine Is Another Build"));
  // The numbers are written out: the window's protocol is 9 and the hello above sent 9 + 1 = 10.
  // Raising protocol_version means changing both here.
  EXPECT_EQ(dialog_text(),
            "The Engine Is Another Build|The engine is another build (protocol 10, this window 9); another Korvane may "
            "be open: quit it. Restart it to run this build? A running measurement stops.|Restart Engine|Not Now");
}

TEST_F(MainWindowFrame, DraggingTheLeftSplitterMovesThePaneLiveAndStoresTheMeasuredWidthOnce) {
  open(test_support::greeting());
  // A fresh configuration has no such file, so its existence tells whether the window has stored
  // anything yet.
  const fs::path settings = fs::path(std::getenv("XDG_CONFIG_HOME")) / "org.korvane.korvane" / "settings.kvn";
  const auto rect = [&](const char* what) {
    return "(() => { const r = document.querySelector('.kv-splitter').getBoundingClientRect(); return r." +
           std::string(what) + "; })()";
  };
  // A point 2 px inside the splitter's left edge and 200 px below its top, so that the press lands
  // on the splitter itself.
  const double x = number(rect("left")) + 2;
  const double y = number(rect("top")) + 200;
  const double start = number("document.querySelector('[data-pane=left]').getBoundingClientRect().width");
  // Reads the inline width only. It is empty until a drag sets it, whatever width the stylesheet
  // gives.
  const auto pane_style = [&] { return text("document.querySelector('[data-pane=left]').style.width"); };

  // A right-button press starts nothing; a click without a move stores nothing.
  pointer_event(view(), GDK_BUTTON_PRESS, x, y, 3, 0);
  // The mask says the right button is still held, so this is a real drag with the wrong button and
  // not a plain move.
  pointer_event(view(), GDK_MOTION_NOTIFY, x + 60, y, 0, GDK_BUTTON3_MASK);
  pointer_event(view(), GDK_BUTTON_RELEASE, x + 60, y, 3, GDK_BUTTON3_MASK);
  pause(500ms);  // nothing may start
  EXPECT_EQ(class_of(".kv-container"), "kv-container");
  EXPECT_EQ(pane_style(), "");
  click_at(view(), x, y);
  ASSERT_TRUE(shows("document.querySelector('.kv-container').className", "kv-container"));
  EXPECT_FALSE(fs::exists(settings)) << "a release within 1 px stores nothing";

  pointer_event(view(), GDK_MOTION_NOTIFY, x, y);
  pointer_event(view(), GDK_BUTTON_PRESS, x, y, 1, 0);
  ASSERT_TRUE(shows("document.querySelector('.kv-container').className", "kv-container resizing"));
  // The drag follows moves once it has measured the pane's start width: a move goes on until
  // the pane follows it.
  for (const int dx : {30, 60, 100}) {
    // Each offset counts from the press and not from the previous move. From a start of 280 the
    // pane must reach 310, 340 and 380; adding the moves up would give 370 at the second step.
    const std::string wanted = std::to_string(static_cast<int>(start) + dx) + "px";
    EXPECT_TRUE(run_until(
        [&] {
          // Sending the same position again is harmless for that reason: it asks for the same
          // width each time.
          pointer_event(view(), GDK_MOTION_NOTIFY, x + dx, y, 0, GDK_BUTTON1_MASK);
          return pane_style() == wanted;
        },
        60s))
        << "after a move of " << dx << ": " << pane_style();
  }
  EXPECT_FALSE(fs::exists(settings)) << "nothing is stored during the drag";
  pointer_event(view(), GDK_BUTTON_RELEASE, x + 100, y, 1, GDK_BUTTON1_MASK);
  ASSERT_TRUE(shows("document.querySelector('.kv-container').className", "kv-container"));
  // The file is written some time after the release, so it is waited for.
  ASSERT_TRUE(run_until([&] { return fs::exists(settings); }, 20s));
  // The stored width is compared with the width the pane really has on the page, not with start +
  // 100.
  const double measured = number("document.querySelector('[data-pane=left]').getBoundingClientRect().width");
  EXPECT_FLOAT_EQ(engine::settings::Settings::load().left_width, static_cast<float>(measured));
  // std::to_string gives six decimals, such as "380.000000", while the page writes "380". Passing
  // the number through the page's String() gives the same form as the style attribute.
  EXPECT_TRUE(shows("document.querySelector('[data-pane=left]').getAttribute('style')",
                    "width: " + text("String(" + std::to_string(measured) + ")") + "px"));
}

}  // namespace
