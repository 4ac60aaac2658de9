// Capturing and saving on a real engine measuring the virtual room, in the main window under
// Xvfb, driven by real keys and clicks. The executable runs in a network namespace of its
// own, so the engine's fixed port is this test's.
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "shared-ui/src/icons.hpp"
#include "tests/ui/main_window/live_window_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

class ProjectsLive : public LiveWindow {
 protected:
  void adjust(engine::settings::EngineSettings& settings) override { meter_on_measurement_input(settings); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LiveWindow::SetUp());
    ASSERT_NO_FATAL_FAILURE(start_engine());
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(connected()) << "never connected";
  }
  bool drawn(const char* id) {
    return run_until(
        [&] {
          auto d = text(std::string("(document.getElementById('") + id +
                        "') || {getAttribute: () => ''}).getAttribute('d')");
          return !d.empty();
        },
        20s);
  }
  void type(std::string_view letters) {
    for (char c : letters) {
      key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
      pause(60ms);  // a person's pace: the page answers each key before the next
    }
  }
  // A real click in the middle of the first element the selector finds.
  void click(const std::string& selector) { click_element("document.querySelector('" + selector + "')"); }
  void click_element(const std::string& element) {
    const auto rect =
        text("(() => { const r = " + element +
             ".getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2].join(' '); "
             "})()");
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(rect.c_str(), "%lf %lf", &x, &y), 2) << element << ": " << rect;
    click_at(view(), x, y);
  }
  std::string title() { return gtk_window_get_title(window()); }
  bool titled(const std::string& expected) {
    return run_until([&] { return title() == expected; }, 20s);
  }
};

TEST_F(ProjectsLive, ScreenshotCaptureThroughThePromptThenSaveAsAndNew) {
  const std::string cards = "String(document.querySelectorAll('.alert-card').length)";
  const std::string capture_card = "String(!!document.querySelector('.alert-card.kv-dialog'))";
  const std::string running =
      "String(document.querySelector('.kv-transport button:last-child').className.includes('toggled'))";
  // A stored capture ends the run, a little after the card closes: wait for that, then run.
  auto run_again = [&] {
    shows(running, "false", 3s);
    if (text(running) != "true") key(GDK_KEY_space);
    return shows(running, "true");
  };
  // Enter captures once the window's live view runs too, which follows the button shortly.
  auto capture = [&] {
    for (int i = 0; i < 5; ++i) {
      key(GDK_KEY_Return);
      if (shows(capture_card, "true", 2s)) return true;
    }
    return false;
  };
  const std::string focused = "String(document.activeElement && document.activeElement.placeholder)";
  key(GDK_KEY_space);
  ASSERT_TRUE(drawn("tf-mag")) << "no live curve";
  ASSERT_TRUE(shows(running, "true"));
  // The engine holds a snapped capture for 5 s: the card is answered at once.
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(capture_card, "true")) << "no capture card";
  EXPECT_EQ(text("document.querySelector('.alert-title').innerText"), "Capture");
  EXPECT_TRUE(shows(focused, "New source name")) << "the new source's field takes the keys";
  type("Main L");
  click(".alert-card .horizontal.space-between > :last-child");
  ASSERT_TRUE(shows(cards, "0")) << "the card stays";
  EXPECT_TRUE(titled("Korvane - Untitled*")) << title();

  // The next capture proposes the stored trace's source, which the engine now has.
  for (const char* theme : {"dark", "light"}) {
    ASSERT_TRUE(shows("document.body.className.split(' ')[0]", theme));
    ASSERT_TRUE(run_again());
    ASSERT_TRUE(capture()) << theme;
    EXPECT_TRUE(shows(
        "String(document.querySelector('.kv-dialog .kv-card .row').innerText.includes('Main L'))", "true"));
    screenshot(std::string("capture_prompt_") + theme, 300ms);
    key(GDK_KEY_Escape);
    ASSERT_TRUE(shows(cards, "0"));
    key(GDK_KEY_v, GDK_CONTROL_MASK);
  }

  // Ctrl+S on the unnamed project asks for its name; the saved project is clean.
  key(GDK_KEY_s, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows("(document.querySelector('.alert-title') || {}).innerText", "Save project as"));
  EXPECT_TRUE(shows("String(document.activeElement && document.activeElement.value)", ""));
  type("Gig");
  key(GDK_KEY_Return);
  EXPECT_TRUE(titled("Korvane - Gig")) << title();
  // A new capture changes the saved project; New asks first.
  ASSERT_TRUE(run_again());
  ASSERT_TRUE(capture());
  click(".alert-card .horizontal.space-between > :last-child");
  EXPECT_TRUE(titled("Korvane - Gig*")) << title();
  const std::string question =
      "(() => { const c = document.querySelector('.alert-card'); return c ? "
      "c.querySelector('.alert-title').innerText + '|' + "
      "c.querySelector('.alert-content').innerText.trim() : ''; })()";
  key(GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows(question, "Unsaved Changes|Save changes to Gig?")) << text(question);
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(cards, "0"));
  EXPECT_EQ(title(), "Korvane - Gig*") << "Cancel keeps everything";
  key(GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows(question, "Unsaved Changes|Save changes to Gig?"));
  const std::string dont_save =
      "[...document.querySelectorAll('.alert-card button')].find(b => b.innerText.trim() "
      "== \"Don't Save\")";
  ASSERT_EQ(text(dont_save + ".innerText.trim()"), "Don't Save");
  click_element(dont_save);
  EXPECT_TRUE(shows(cards, "0")) << text(question);
  EXPECT_TRUE(titled("Korvane - Untitled")) << title();
  EXPECT_EQ(text(cards), "0");
}

}  // namespace
