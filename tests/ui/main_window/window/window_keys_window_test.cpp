// Enter and Space outside dialogs, in a real shell under Xvfb with real key events, its engine a
// fake one on the engine's port (the executable runs in a network namespace of its own): a
// control the keyboard put the focus on takes them as a click (a switch flips, a row opens its
// project or selects its trace, a tab is selected, the Align panel's Accept keeps the alignment),
// while after a pointer press they keep the window's meaning (Space starts, Enter captures); the
// keypad's Enter is Enter; page tabs move with Left and Right; the focus ring is drawn exactly
// where Enter and Space would act, in light and dark.
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/settings/settings.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/screen_pixels.hpp"
#include "tests/ui/main_window/support/two_mains.hpp"
#include "tests/ui/main_window/support/fake_engine_window.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

const std::string TITLES =
    "Array.from(document.querySelectorAll('.alert-card'), c => c.getAttribute('aria-label')).join('|')";
const std::string NO_CARD = "";
const std::string SWITCH = "document.querySelector('[aria-label^=\"Find on start\"]')";
const std::string SWITCH_NAME = SWITCH + ".getAttribute('aria-label')";
const std::string LIST_OPEN = "String(!!document.querySelector('[role=listbox]'))";
const std::string LEFT_LIST = "document.querySelector('[data-pane=left] .kv-list').getAttribute('aria-label')";
const std::string RIGHT_TAB =
    "document.querySelector('[data-pane=right] [role=tab][aria-selected=true]').innerText.trim()";

// The two mains in "Gig", "Rehearsal" stored too.
proto::State show() { return main_window_test::two_mains({"Gig", "Rehearsal"}); }

// The pixels that differ in the band a ring takes just outside `control`, the control left out.
std::size_t ring_changed(const fs::path& a, const fs::path& b, Rect control) {
  constexpr int BAND = 4;
  const Rect outer{control.x - BAND, control.y - BAND, control.width + 2 * BAND, control.height + 2 * BAND};
  return pixels_changed(a, b, outer) - pixels_changed(a, b, control);
}

class WindowKeysPage : public FakeEngineWindow {
 protected:
  void open(const proto::State& state, bool dark = false) {
    engine::settings::Settings prefs;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.dark_mode = dark;
    prefs.save();
    open_window(state);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=left] .tab-btn').length", "3"));
    ASSERT_TRUE(shows("String(!!" + SWITCH + ")", "true"));
  }
  // Shows a live run in progress.
  void running(bool on = true) {
    engine::wire::Snapshot s;
    s.running = on;
    s.sample_rate = 48000;
    engine->send(*proto::line(proto::ToUi{proto::to_ui::Frames{proto::Frames{s, std::nullopt}}}));
  }
  // The toolbar's run button, which says whether the window sees a run: "Run (Space)" or
  // "Stop (Space)".
  std::string run_button() {
    return text("(() => { const b = Array.from(document.querySelectorAll('button')).find(b => ['Run (Space)', "
                "'Stop (Space)'].includes(b.getAttribute('aria-label') || b.title)); return b ? (b.getAttribute("
                "'aria-label') || b.title) : '<none>'; })()");
  }

  bool opened(const std::string& project) {
    const auto all = commands();
    return std::ranges::any_of(all, [&](const proto::Command& c) {
      const auto* open = std::get_if<proto::command::Open>(&c);
      return open && open->name.ends_with(project);
    });
  }

  // The keyboard brings the focus to `element`: Shift+Tab from it and Tab back.
  void tab_to(const std::string& element) {
    text("(" + element + ").scrollIntoView({block: 'center'}), (" + element + ").focus()");
    key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    key(GDK_KEY_Tab);
    ASSERT_TRUE(shows("String(document.activeElement === (" + element + "))", "true"))
        << "the focus is on " << text("document.activeElement.outerHTML.slice(0, 120)");
  }
  static std::string tab(const std::string& pane, const std::string& name) {
    return "Array.from(document.querySelectorAll('[data-pane=" + pane +
           "] [role=tab]')).find(t => t.innerText.trim() === '" + name + "')";
  }
  static std::string row(const std::string& name) {
    return "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div')).find(r => "
           "r.querySelector('.name') && r.querySelector('.name').innerText === '" +
           name + "')";
  }
  // Counts the clicks `element` gets from now on.
  void count_clicks(const std::string& element) {
    text("(() => { const e = " + element + "; e._clicks = 0; e.addEventListener('click', () => ++e._clicks); })()");
  }
  std::string clicks(const std::string& element) { return text("String((" + element + ")._clicks)"); }

  // Nothing shows up that had not yet when the window has handled a key pressed after.
  void settled() {
    pause(300ms);
    text("document.documentElement.offsetHeight");
  }

  // The page with the pointer off the controls (no hover look, no hint) once it stands still.
  fs::path snapshot(const std::string& name) {
    pointer_event(view(), GDK_MOTION_NOTIFY, 2, 2);
    EXPECT_TRUE(shows("String(document.elementFromPoint(2, 2).matches(':hover'))", "true")) << "the pointer's move";
    const fs::path png = shots.path / (name + ".png");
    shell_test::snapshot(view(), png);
    return png;
  }

  test_support::TempFolder shots{"korvane-window-keys"};
};

TEST_F(WindowKeysPage, AControlTheKeyboardFocusedTakesEnterAndSpaceAfterAPointerPressTheWindowKeepsThem) {
  proto::State state = show();
  state.settings.find_on_start = false;
  ASSERT_NO_FATAL_FAILURE(open(state));

  // Clicked, the switch leaves Space to the window: the run is asked for, and still so once the
  // question, closed by keys, gave the switch the focus back as it had it.
  click(SWITCH);
  ASSERT_TRUE(shows(SWITCH_NAME, "Find on start: On"));
  for (int asked = 1; asked <= 2; ++asked) {
    key(GDK_KEY_space);
    ASSERT_TRUE(shows(TITLES, "Start Measurement")) << "Space, time " << asked;
    key(GDK_KEY_Escape);
    ASSERT_TRUE(shows(TITLES, NO_CARD));
    ASSERT_TRUE(shows("String(document.activeElement === " + SWITCH + ")", "true"));
  }
  EXPECT_EQ(text(SWITCH_NAME), "Find on start: On");
  // Enter starts the run, and Space then stops it: the engineer who clicked a switch still starts
  // and stops by Space.
  key(GDK_KEY_space);
  ASSERT_TRUE(shows(TITLES, "Start Measurement"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(run_until([&] { return sent<proto::command::Start>() == 1; }, 10s)) << "Enter in the question";
  ASSERT_TRUE(shows(TITLES, NO_CARD));
  running();
  ASSERT_TRUE(run_until([&] { return run_button() == "Stop (Space)"; }, 10s)) << run_button();
  ASSERT_TRUE(shows("String(document.activeElement === " + SWITCH + ")", "true"));
  key(GDK_KEY_space);
  EXPECT_TRUE(run_until([&] { return sent<proto::command::Stop>() == 1; }, 10s)) << "Space during the run";
  EXPECT_EQ(text(SWITCH_NAME), "Find on start: On");
  running(false);
  ASSERT_TRUE(run_until([&] { return run_button() == "Run (Space)"; }, 10s)) << run_button();

  // Reached by Tab, Space is the switch's; Escape hands the keys back to the window: Space
  // starts (the switch is off, so nothing asks).
  ASSERT_NO_FATAL_FAILURE(tab_to(SWITCH));
  key(GDK_KEY_space);
  EXPECT_TRUE(shows(SWITCH_NAME, "Find on start: Off")) << "Space on the switch the keys focused";
  settled();
  EXPECT_EQ(text(TITLES), NO_CARD);
  key(GDK_KEY_Escape);
  key(GDK_KEY_space);
  EXPECT_TRUE(run_until([&] { return sent<proto::command::Start>() == 2; }, 10s)) << "Space after Escape";
  EXPECT_EQ(text(SWITCH_NAME), "Find on start: Off");

  // Reached by Tab: Space and Enter flip it, and nothing starts.
  ASSERT_NO_FATAL_FAILURE(tab_to(SWITCH));
  key(GDK_KEY_space);
  EXPECT_TRUE(shows(SWITCH_NAME, "Find on start: On"));
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows(SWITCH_NAME, "Find on start: Off"));
  settled();
  EXPECT_EQ(text(TITLES), NO_CARD);
  EXPECT_EQ(sent<proto::command::Start>(), 2u);

  // A drop-down choice made with the mouse leaves Space to the window, not to the drop-down.
  click(SWITCH);
  ASSERT_TRUE(shows(SWITCH_NAME, "Find on start: On"));
  const std::string signal =
      "document.querySelector('[data-pane=right] .kv-list [aria-label^=\"Signal\"]')";
  ASSERT_NO_FATAL_FAILURE(choose(signal, "Sine"));
  ASSERT_TRUE(shows(LIST_OPEN, "false"));
  key(GDK_KEY_space);
  EXPECT_TRUE(shows(TITLES, "Start Measurement")) << "Space after a choice by mouse";
  EXPECT_EQ(text(LIST_OPEN), "false");
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(TITLES, NO_CARD));
}

TEST_F(WindowKeysPage, RowsAndTabsReachedByTheKeyboardOpenSelectAndMove) {
  ASSERT_NO_FATAL_FAILURE(open(show()));

  // A left tab by Enter, its neighbours by Left and Right (Projects, Positions, Sources).
  ASSERT_NO_FATAL_FAILURE(tab_to(tab("left", "Sources")));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(LEFT_LIST, "Sources"));
  key(GDK_KEY_Left);
  EXPECT_TRUE(shows(LEFT_LIST, "Positions"));
  key(GDK_KEY_Left);
  EXPECT_TRUE(shows(LEFT_LIST, "Projects"));
  key(GDK_KEY_Left);  // the first stays
  key(GDK_KEY_Right);
  EXPECT_TRUE(shows(LEFT_LIST, "Positions"));
  EXPECT_TRUE(shows("document.activeElement.innerText.trim()", "Positions"));
  key(GDK_KEY_Left);
  ASSERT_TRUE(shows(LEFT_LIST, "Projects"));

  // A project row by Enter opens its project.
  ASSERT_NO_FATAL_FAILURE(tab_to(row("Rehearsal")));
  key(GDK_KEY_Return);
  EXPECT_TRUE(run_until([&] { return opened("Rehearsal"); }, 10s)) << "Enter on the row opened nothing";

  // A trace row by Space is selected.
  ASSERT_NO_FATAL_FAILURE(tab_to(tab("left", "Positions")));
  key(GDK_KEY_space);
  ASSERT_TRUE(shows(LEFT_LIST, "Positions"));
  const std::string trace = row("Main L @ Position 1");
  ASSERT_TRUE(shows("String(!!" + trace + ")", "true"));
  ASSERT_NO_FATAL_FAILURE(tab_to(trace));
  key(GDK_KEY_space);
  EXPECT_TRUE(shows("String(" + trace + ".classList.contains('selected'))", "true")) << "Space on the trace";
  EXPECT_EQ(sent<proto::command::Start>(), 0u);

  // The right pane's tabs: Right from Config selects Align, Enter and Space select the focused one.
  ASSERT_NO_FATAL_FAILURE(tab_to(tab("right", "Config")));
  key(GDK_KEY_Right);
  EXPECT_TRUE(shows(RIGHT_TAB, "Align"));
  key(GDK_KEY_Right);
  EXPECT_TRUE(shows(RIGHT_TAB, "EQ"));
  key(GDK_KEY_Left);
  EXPECT_TRUE(shows(RIGHT_TAB, "Align"));
  ASSERT_NO_FATAL_FAILURE(tab_to(tab("right", "EQ")));
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows(RIGHT_TAB, "EQ"));
  ASSERT_NO_FATAL_FAILURE(tab_to(tab("right", "Config")));
  key(GDK_KEY_space);
  EXPECT_TRUE(shows(RIGHT_TAB, "Config"));
  settled();
  EXPECT_EQ(text(TITLES), NO_CARD);
  EXPECT_EQ(sent<proto::command::Start>(), 0u);
}

TEST_F(WindowKeysPage, DuringARunAKeyboardFocusedControlTakesItsKeysAndTheKeypadEnterIsEnter) {
  proto::State state = show();
  state.run.running = true;
  state.run.status = "Measuring";
  ASSERT_NO_FATAL_FAILURE(open(state));
  running();
  ASSERT_TRUE(shows("String(!!document.querySelector('.kv-status'))", "true"));

  // Space and Enter on the switch flip it: the run goes on and nothing is captured.
  ASSERT_NO_FATAL_FAILURE(tab_to(SWITCH));
  const std::string before = text(SWITCH_NAME);
  key(GDK_KEY_space);
  EXPECT_TRUE(run_until([&] { return text(SWITCH_NAME) != before; }, 10s));
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows(SWITCH_NAME, before));
  settled();
  EXPECT_EQ(text(TITLES), NO_CARD) << "Enter on the switch captured";
  EXPECT_EQ(sent<proto::command::Stop>(), 0u) << "Space on the switch stopped the run";

  // The keypad's Enter on a focused Reset presses it alone.
  click(tab("right", "Align"));
  const std::string reset =
      "Array.from(document.querySelectorAll('[data-pane=right] .kv-list button')).find(b => b.innerText.trim() === "
      "'Reset')";
  ASSERT_TRUE(shows("String(!!(" + reset + "))", "true"));
  count_clicks(reset);
  ASSERT_NO_FATAL_FAILURE(tab_to(reset));
  key(GDK_KEY_KP_Enter);
  EXPECT_TRUE(shows("String((" + reset + ")._clicks)", "1"));
  settled();
  EXPECT_EQ(text(TITLES), NO_CARD) << "the keypad's Enter on Reset captured";
  EXPECT_EQ(clicks(reset), "1");

  // With nothing focused it captures, as Enter does.
  text("document.activeElement.blur()");
  key(GDK_KEY_KP_Enter);
  EXPECT_TRUE(shows(TITLES, "Capture")) << "the keypad's Enter did not capture";
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(TITLES, NO_CARD));

  // After a choice made with the mouse, Enter captures instead of opening the list again.
  click(tab("right", "Config"));
  const std::string smoothing =
      "document.querySelector('[data-pane=right] .dropdown-container button[aria-label^=\"Smoothing\"]')";
  ASSERT_TRUE(shows("String(!!" + smoothing + ")", "true"));
  click(smoothing);
  ASSERT_TRUE(shows(LIST_OPEN, "true"));
  click("document.querySelectorAll('.dropdown-link')[0]");
  ASSERT_TRUE(shows(LIST_OPEN, "false"));
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows(TITLES, "Capture")) << "Enter after a choice by mouse";
  EXPECT_EQ(text(LIST_OPEN), "false");
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(TITLES, NO_CARD));
  EXPECT_EQ(sent<proto::command::Stop>(), 0u);
}

TEST_F(WindowKeysPage, InAnAlignmentSessionEnterOnTheFocusedAcceptKeepsTheAlignment) {
  ASSERT_NO_FATAL_FAILURE(open(show()));
  click(tab("right", "Align"));
  const std::string align =
      "Array.from(document.querySelectorAll('[data-pane=right] .kv-list .kv-card button')).find(b => "
      "b.innerText.trim() === 'Align')";
  ASSERT_TRUE(shows("String(!!(" + align + "))", "true"));
  click(align);
  ASSERT_TRUE(shows("document.querySelectorAll('.kv-align').length", "1"));
  const auto panel_button = [](const std::string& label) {
    return "Array.from(document.querySelectorAll('.kv-align button')).find(b => b.innerText.trim() === '" + label +
           "')";
  };
  click(panel_button("Crossover"));
  ASSERT_TRUE(shows("String(document.querySelectorAll('.kv-align .result').length > 1)", "true"));
  const std::string accept = panel_button("Accept");
  count_clicks(accept);
  ASSERT_NO_FATAL_FAILURE(tab_to(accept));
  key(GDK_KEY_Return);
  EXPECT_TRUE(shows("document.querySelectorAll('.kv-align').length", "0")) << "Enter on Accept";
}

// The ring in light and dark: none on the switch a click focused, one on the switch Tab reached;
// in a card the mouse opened, one on the button Tab moved to.
TEST_F(WindowKeysPage, TheRingShowsExactlyWhereEnterAndSpaceAct) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const std::string theme = dark ? "dark" : "light";
    ASSERT_NO_FATAL_FAILURE(open(show(), dark));

    click(SWITCH);
    ASSERT_TRUE(shows("String(document.activeElement === " + SWITCH + ")", "true"));
    const Rect control = rect_of(SWITCH);
    const fs::path by_pointer = snapshot(theme + "_by_pointer");
    text("document.activeElement.blur()");
    const fs::path unfocused = snapshot(theme + "_unfocused");
    EXPECT_LT(ring_changed(unfocused, by_pointer, control), 10u) << "a ring on the clicked switch";
    ASSERT_NO_FATAL_FAILURE(tab_to(SWITCH));
    const fs::path by_keys = snapshot(theme + "_by_keys");
    EXPECT_GT(ring_changed(unfocused, by_keys, control), 40u) << "no ring on the switch Tab reached";

    // The delete prompt opened with the mouse, then Tab to Cancel.
    click(tab("left", "Projects"));
    ASSERT_TRUE(shows(LEFT_LIST, "Projects"));
    click(row("Rehearsal") + ".querySelector('button')");  // its delete button
    ASSERT_TRUE(shows(TITLES, "Delete the project Rehearsal?"));
    const fs::path on_card = snapshot(theme + "_on_card");
    key(GDK_KEY_Tab);
    const std::string cancel =
        "Array.from(document.querySelectorAll('.alert-card button')).find(b => b.innerText.trim() === 'Cancel')";
    ASSERT_TRUE(shows("String(document.activeElement === (" + cancel + "))", "true"));
    const fs::path on_cancel = snapshot(theme + "_on_cancel");
    EXPECT_GT(ring_changed(on_card, on_cancel, rect_of(cancel)), 40u) << "no ring on the card's Cancel";
    key(GDK_KEY_Escape);
    ASSERT_TRUE(shows(TITLES, NO_CARD));
    shell.reset();
    engine.reset();
  }
}

}  // namespace
