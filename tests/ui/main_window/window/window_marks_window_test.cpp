// The focus ring against the window's other marks, in a real shell under Xvfb with real pointer
// and key events, its engine a fake one on the engine's port (the executable runs in a network
// namespace of its own): the right pane's "Config" tab shows its ring whole, as the left pane's
// "Projects" does; a pressed toggle draws no accent outline of its own that would read as the
// ring, in light and dark; a hint shown under the pointer goes when the keyboard moves the focus
// on, and not when a click does.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include <cairo.h>
#include <gtest/gtest.h>

#include "src/engine/design/zone.hpp"
#include "src/engine/settings/settings.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/fake_engine_window.hpp"
#include "tests/ui/main_window/support/screen_pixels.hpp"
#include "tests/ui/main_window/support/two_mains.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

const std::string SWITCH = "document.querySelector('[aria-label^=\"Find on start\"]')";
const std::string AVERAGE = "document.querySelector('[aria-label^=\"Average\"]')";
const std::string TOOLTIP = "document.querySelector('.tooltip')";
const std::string TOOLTIP_SHOWN = "String(!" + TOOLTIP + ".hasAttribute('aria-hidden'))";
// A ring is 2 px wide, 1 px off its control or just inside it: this band on either side of an
// edge holds it.
constexpr int RING_BAND = 4;

std::string tab(const std::string& pane, const std::string& name) {
  return "Array.from(document.querySelectorAll('[data-pane=" + pane +
         "] [role=tab]')).find(t => t.innerText.trim() === '" + name + "')";
}

// The pixels of `area` in `png` drawn in the accent colour, or in it at a disabled control's
// opacity: blue well above red, which no grey, text or pressed fill of either theme is.
std::size_t accent_pixels(const fs::path& png, Rect area) {
  cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
  std::size_t found = 0;
  if (cairo_surface_status(shot) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(shot);
    const int width = cairo_image_surface_get_width(shot), height = cairo_image_surface_get_height(shot);
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, height); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(shot) +
                                                               y * cairo_image_surface_get_stride(shot));
      for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, width); ++x) {
        const int red = (row[x] >> 16) & 0xff, blue = row[x] & 0xff;
        found += blue - red > 60;
      }
    }
  }
  cairo_surface_destroy(shot);
  return found;
}

class WindowMarks : public FakeEngineWindow {
 protected:
  void open(const proto::State& state, bool dark, bool reflections = false) {
    engine::settings::Settings prefs;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.dark_mode = dark;
    prefs.show_reflect = reflections;
    prefs.save();
    open_window(state);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shows("String(!!" + SWITCH + ")", "true"));
    ASSERT_TRUE(shows("document.body.classList.contains('dark') ? 'dark' : 'light'", dark ? "dark" : "light"));
  }

  void click_on(const std::string& element) {
    const std::string r = "(() => { const r = (" + element + ").getBoundingClientRect(); return ";
    click_at(view(), number(r + "r.left + r.width / 2; })()"), number(r + "r.top + r.height / 2; })()"));
  }
  fs::path snapshot(const std::string& name) {
    const fs::path png = shots.path / (name + ".png");
    EXPECT_TRUE(write_snapshot(view(), png)) << name;
    return png;
  }
  // A snapshot once `area` is drawn as it stays: two shots in a row agree on it.
  fs::path settled_snapshot(const std::string& name, Rect area) {
    fs::path last = snapshot(name + "-0");
    int shot = 1;
    run_until(
        [&] {
          const fs::path next = snapshot(name + "-" + std::to_string(shot++));
          const bool same = pixels_changed(last, next, area) == 0;
          last = next;
          return same;
        },
        30s);
    return last;
  }

  test_support::TempFolder shots{"korvane-window-marks"};
};

// The accent pixels along each edge of `control`, in a band across the edge that holds a ring
// drawn just outside the control or just inside it.
struct Sides {
  std::size_t left = 0, top = 0, right = 0, bottom = 0;
};
Sides ring_sides(const fs::path& png, Rect c) {
  const int across = 2 * RING_BAND;
  return {accent_pixels(png, {c.x - RING_BAND, c.y, across, c.height}),
          accent_pixels(png, {c.x, c.y - RING_BAND, c.width, across}),
          accent_pixels(png, {c.x + c.width - RING_BAND, c.y, across, c.height}),
          accent_pixels(png, {c.x, c.y + c.height - RING_BAND, c.width, across})};
}

// The ring a page tab takes from the keyboard shows on all four sides, at least a line along each:
// the first tab of the left pane and the first of the right, which stand at their panes' top and
// left edges.
TEST_F(WindowMarks, ThePageTabsRingsAreWholeOnEverySide) {
  open(main_window_test::two_mains({"Gig"}), false);
  pointer_event(view(), GDK_MOTION_NOTIFY, 2, 2);
  for (const auto& [pane, name] : {std::pair{"left", "Projects"}, std::pair{"right", "Config"}}) {
    SCOPED_TRACE(name);
    const std::string element = tab(pane, name);
    ASSERT_EQ(text("String(!!(" + element + "))"), "true");
    const Rect control = rect_of(element);
    // The keyboard brings the focus to it: Right to the next tab, then Left back. (Shift+Tab from
    // the window's first control would leave the page, and where Tab comes back in is the web
    // view's choice.)
    text("(" + element + ").focus()");
    key(GDK_KEY_Right);
    ASSERT_TRUE(shows("String(document.activeElement !== (" + element + "))", "true"));
    key(GDK_KEY_Left);
    ASSERT_TRUE(shows("String(document.activeElement === (" + element +
                          ") && document.documentElement.hasAttribute('data-key-focus'))",
                      "true"));
    Sides sides;
    int shot = 0;
    const bool whole = run_until(
        [&] {
          sides = ring_sides(snapshot(std::string(name) + "-" + std::to_string(shot++)), control);
          return sides.left >= std::size_t(control.height) && sides.right >= std::size_t(control.height) &&
                 sides.top >= std::size_t(control.width) && sides.bottom >= std::size_t(control.width);
        },
        30s);
    EXPECT_TRUE(whole) << "ring pixels along the tab: left " << sides.left << ", top " << sides.top << ", right "
                       << sides.right << ", bottom " << sides.bottom << " of a " << control.width << " x "
                       << control.height << " tab";
    text("document.activeElement.blur()");
  }
}

// No accent pixel in or around a pressed toggle that has no focus: the ring, in the accent colour,
// stays the only accent outline. Pressed still reads apart from not pressed.
void expect_no_accent_outline(const fs::path& png, const Rect& control, const std::string& name) {
  const Rect around{control.x - RING_BAND, control.y - RING_BAND, control.width + 2 * RING_BAND,
                    control.height + 2 * RING_BAND};
  EXPECT_EQ(accent_pixels(png, around), 0u) << name << " at " << control.x << "," << control.y;
}

TEST_F(WindowMarks, PressedTogglesDrawNoAccentOutlineLight) {
  proto::State state = main_window_test::two_mains({"Gig"});
  state.settings.accumulate = true;
  open(state, false, true);
  const std::string accumulate = "document.querySelector('[aria-label=\"Average: Accumulate\"]')";
  const std::string reflections = "document.querySelector('[aria-label=\"Reflections: On\"]')";
  ASSERT_TRUE(shows("String(!!(" + accumulate + ") && !!(" + reflections + "))", "true"));
  pointer_event(view(), GDK_MOTION_NOTIFY, 2, 2);
  for (const auto& [name, element] : {std::pair{"Accumulate", accumulate}, std::pair{"Reflections: On", reflections}}) {
    ASSERT_EQ(text("(" + element + ").getAttribute('aria-pressed')"), "true") << name;
    const Rect control = rect_of(element);
    expect_no_accent_outline(settled_snapshot(name, control), control, name);
  }
  // Pressed reads by its fill: not the face of the buttons beside it that are not pressed.
  EXPECT_NE(text("getComputedStyle(" + accumulate + ").backgroundColor"),
            text("getComputedStyle(document.querySelector('.kv-card .button[aria-pressed=false]')).backgroundColor"));
}

TEST_F(WindowMarks, PressedTogglesDrawNoAccentOutlineDarkEvenDisabled) {
  proto::State state = main_window_test::two_mains({"Gig"});
  // A zone with its air off: its throw's Auto is pressed, and disabled with the air.
  engine::design::Zone zone;
  zone.position = "Position 1";
  for (auto& source : state.project.design.sources) source.zones = {zone};
  open(state, true);
  click_on(tab("right", "EQ"));
  const std::string automatic =
      "Array.from(document.querySelectorAll('[data-pane=right] .button')).find(b => b.innerText.trim() === 'Auto')";
  ASSERT_TRUE(shows("String(!!(" + automatic + "))", "true"))
      << text("document.querySelector('[data-pane=right]').innerText");
  ASSERT_EQ(text("(" + automatic + ").getAttribute('aria-pressed') + ' ' + (" + automatic + ").disabled"),
            "true true");
  pointer_event(view(), GDK_MOTION_NOTIFY, 2, 2);
  text("document.activeElement.blur()");
  text("(" + automatic + ").scrollIntoView({block: 'center'})");
  const Rect control = rect_of(automatic);
  expect_no_accent_outline(settled_snapshot("auto", control), control, "Auto");
}

// A click shows Average's hint under the pointer and keeps it; Tab moves the focus on to "Find on
// start", which the hint would cover: it goes. The next hover shows a hint again.
TEST_F(WindowMarks, AHintUnderThePointerGoesWhenTheKeyboardMovesTheFocusOn) {
  open(main_window_test::two_mains({"Gig"}), false);
  pointer_event(view(), GDK_MOTION_NOTIFY, 2, 2);
  click_on(AVERAGE);
  ASSERT_TRUE(shows(TOOLTIP_SHOWN, "true")) << "no hint over Average";
  ASSERT_TRUE(shows("String(document.activeElement === " + AVERAGE + ")", "true"));

  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows("String(document.activeElement === " + SWITCH + ")", "true"))
      << "the focus is on " << text("document.activeElement.outerHTML.slice(0, 120)");
  EXPECT_TRUE(shows(TOOLTIP_SHOWN, "false", 30s)) << "the hint still covers " << text(TOOLTIP + ".textContent");
  EXPECT_TRUE(shows("getComputedStyle(" + TOOLTIP + ").opacity", "0", 30s));

  // The pointer leaves Average and enters Find on start: its hint shows.
  pointer_event(view(), GDK_MOTION_NOTIFY, 2, 2);
  const Rect next = rect_of(SWITCH);
  pointer_event(view(), GDK_MOTION_NOTIFY, next.x + next.width / 2.0, next.y + next.height / 2.0);
  EXPECT_TRUE(shows(TOOLTIP_SHOWN, "true", 30s)) << "no hint over Find on start after the keys";
}

}  // namespace
