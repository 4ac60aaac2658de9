// Where the focus goes when the window changes under it, in a real shell under Xvfb with real key
// events, its engine a fake one on the engine's port (the executable runs in a network namespace
// of its own): a stand-in takes it as the control before it held it, a window key that hides or
// disables the focused control hands it to the nearest one still there, a focused control a new
// layout covers comes into view, a click on a dialog's backdrop leaves it in the dialog, and Tab
// and Shift+Tab go on from the control a click or a stepper's Enter left.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/settings/settings.hpp"
#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/fake_engine_window.hpp"
#include "tests/ui/main_window/support/two_mains.hpp"
#include "tests/ui/main_window/support/window_page.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

// What holds the focus: a row of the left list by its name, else a control by its name or text;
// "<none>" for nothing, "<hidden>" for a control that is not shown or not enabled.
const std::string FOCUSED = R"((() => {
  const a = document.activeElement;
  if (!a || a === document.body) return '<none>';
  if (!a.isConnected || a.disabled || a.getClientRects().length === 0 || a.closest('[inert]')) return '<hidden>';
  const row = a.closest('.kv-list > div');
  if (row && a === row && row.querySelector('.name')) return 'row ' + row.querySelector('.name').innerText.trim();
  return a.getAttribute('aria-label') || a.innerText.trim() || a.tagName.toLowerCase();
})())";
const std::string RING = "String(document.documentElement.hasAttribute('data-key-focus'))";
const std::string TITLES =
    "Array.from(document.querySelectorAll('.alert-card'), c => c.getAttribute('aria-label')).join('|')";
const std::string NO_CARD = "";
const std::string FIND_ON_START = "document.querySelector('[aria-label^=\"Find on start\"]')";
const std::string ROWS =
    "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div .name'), n => n.innerText).join('|')";
// The tab stops of the page in order, as Tab goes through them outside a card.
const std::string STOPS =
    "[...document.querySelectorAll('button, input, select, textarea, a[href], [tabindex]:not([tabindex=\"-1\"])')]"
    ".filter(e => !e.disabled && !e.closest('[inert]') && e.getClientRects().length > 0)";

std::string named(const std::string& name) {
  return "document.querySelector('[aria-label=\"" + name + "\"]')";
}
std::string row(const std::string& name) {
  return "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div')).find(r => "
         "r.querySelector('.name') && r.querySelector('.name').innerText === '" +
         name + "')";
}

// "Gig" open with Main L and Main R measured; "Rehearsal" and "Show A" stored too.
proto::State show() { return main_window_test::two_mains({"Gig", "Rehearsal", "Show A"}); }

class FocusKeeping : public FakeEngineWindow {
 protected:
  void open(const proto::State& state, engine::settings::UiSize size = engine::settings::UiSize::Normal) {
    engine::settings::Settings prefs;
    prefs.ui_size = size;
    prefs.save();
    open_window(state);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=left] .tab-btn').length", "3"));
    ASSERT_TRUE(shows("String(!!" + FIND_ON_START + ")", "true"));
  }
  void engine_holds(const proto::State& state) { engine->send(test_support::state_line(state)); }
  void running() {
    engine::wire::Snapshot s;
    s.running = true;
    s.sample_rate = 48000;
    engine->send(*proto::line(proto::ToUi{proto::to_ui::Frames{proto::Frames{s, std::nullopt}}}));
  }
  void left_tab(const std::string& name) {
    click("Array.from(document.querySelectorAll('[data-pane=left] .tab-btn')).find(b => b.innerText.trim() === '" +
          name + "')");
    ASSERT_TRUE(shows("document.querySelector('[data-pane=left] .kv-list').getAttribute('aria-label')", name));
  }
  // The keyboard brings the focus to `element`: Shift+Tab from it and Tab back.
  void tab_to(const std::string& element) {
    text("(" + element + ").focus()");
    key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    key(GDK_KEY_Tab);
    ASSERT_TRUE(shows("String(document.activeElement === (" + element + "))", "true"))
        << "the focus is on " << text(FOCUSED);
  }
  void type(const std::string& letters) {
    for (const char c : letters) key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
  }
  // The name of the tab stop `steps` away from `element` (negative: before it).
  std::string stop_beside(const std::string& element, int steps) {
    return text("(() => { const s = " + STOPS + "; const e = s[s.indexOf(" + element + ") + (" +
                std::to_string(steps) + ")]; return e ? (e.getAttribute('aria-label') || e.innerText.trim()) : "
                "'<none>'; })()");
  }
};

// The open project's row stands in for a deleted row's Delete, the rows once marked by the
// keyboard and left: it takes the focus as that Delete held it, the ring with it only when the
// keys put the focus on the Delete.
TEST_F(FocusKeeping, AStandInTakesTheFocusAsTheControlBeforeItHeldIt) {
  proto::State state = show();
  state.file.name = "Show A";
  open(state);
  ASSERT_NO_FATAL_FAILURE(left_tab("Projects"));
  const std::string remove = row("Rehearsal") + ".querySelector('button')";
  for (const bool by_keys : {false, true}) {
    SCOPED_TRACE(by_keys ? "by keys" : "by mouse");
    engine_holds(state);
    ASSERT_TRUE(shows(ROWS, "Gig|Rehearsal|Show A"));
    // Either row may stand in, as rows are drawn again in place or moved.
    for (const char* marked : {"Rehearsal", "Show A"}) {
      ASSERT_NO_FATAL_FAILURE(tab_to(row(marked)));
      key(GDK_KEY_Tab);
      ASSERT_TRUE(shows("String(document.activeElement !== " + row(marked) + ")", "true"));
    }
    if (by_keys) {
      ASSERT_NO_FATAL_FAILURE(tab_to(remove));
      key(GDK_KEY_Return);
      ASSERT_TRUE(shows(TITLES, "Delete the project Rehearsal?"));
      key(GDK_KEY_Return);
    } else {
      click(remove);
      ASSERT_TRUE(shows(TITLES, "Delete the project Rehearsal?"));
      click("Array.from(document.querySelectorAll('.alert-card button')).find(b => b.innerText.trim() === 'Delete')");
    }
    ASSERT_TRUE(shows(TITLES, NO_CARD));
    proto::State after = state;
    after.projects = {"Gig", "Show A"};
    engine_holds(after);
    ASSERT_TRUE(shows(ROWS, "Gig|Show A"));
    EXPECT_TRUE(shows(FOCUSED, "row Show A", 10s)) << "the focus is on " << text(FOCUSED);
    EXPECT_EQ(text(RING), by_keys ? "true" : "false");
  }
}

// Source "Main R", then "New source…", then "No new one": the list shows Main R again, and the
// trace is stored under it.
TEST_F(FocusKeeping, NoNewOneInTheCaptureCardPutsTheSourceBackAsItWas) {
  proto::State state = show();
  state.run.running = true;
  state.run.status = "Measuring";
  open(state);
  running();
  ASSERT_TRUE(run_until(
      [&] {
        key(GDK_KEY_Return);
        return shows(TITLES, "Capture", 2s);
      },
      60s));
  const std::string source = "document.querySelector('.alert-card button[aria-label^=\"Source\"]')";
  ASSERT_TRUE(shows("String(!!" + source + ")", "true"));
  ASSERT_TRUE(shows(source + ".innerText.trim()", "Main L"));
  ASSERT_NO_FATAL_FAILURE(choose(source, "Main R"));
  ASSERT_TRUE(shows(source + ".innerText.trim()", "Main R"));
  ASSERT_NO_FATAL_FAILURE(choose(source, "New source…"));
  ASSERT_TRUE(shows("document.activeElement.getAttribute('placeholder')", "New source name"));
  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows("String(" + FOCUSED + ".endsWith('No new one: pick from the list'))", "true")) << text(FOCUSED);
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows("String(!!" + source + ")", "true"));
  EXPECT_TRUE(shows(source + ".innerText.trim()", "Main R"));
  click("Array.from(document.querySelectorAll('.alert-card button')).find(b => b.innerText.trim() === 'OK')");
  ASSERT_TRUE(shows(TITLES, NO_CARD));
  ASSERT_TRUE(run_until([&] { return sent<proto::command::Store>() == 1; }, 10s));
  for (const auto& c : commands())
    if (const auto* store = std::get_if<proto::command::Store>(&c)) {
      EXPECT_EQ(store->source, "Main R");
    }
}

// A window key hides or disables the control the keyboard focused: the nearest control still
// shown and enabled takes the focus with the ring, and Tab goes on from there.
struct HidingKey {
  const char* name;
  std::vector<guint> before;  // window keys pressed with nothing focused first
  std::string focused;        // the control the keys focus
  guint key;
  std::string gone;  // "false" once the key hid or disabled the control
  std::string near;  // where the focus goes: within this element
};

TEST_F(FocusKeeping, AWindowKeyThatHidesOrDisablesTheFocusedControlHandsTheFocusToTheNearestOne) {
  const std::string pinned = "document.querySelector('.kv-card.pinned')";
  const std::vector<HidingKey> cases{
      {"E hides the right pane", {}, FIND_ON_START, GDK_KEY_e,
       "String(!!document.querySelector('[data-pane=right]'))", "document.querySelector('.kv-main')"},
      {"L disables the Offset dB stepper", {GDK_KEY_l}, named("Offset dB: Increase"), GDK_KEY_l,
       "String(!" + named("Offset dB: Increase") + ".disabled)", pinned},
      {"S puts the sound level's cards in the Config form's place", {}, FIND_ON_START, GDK_KEY_s,
       "String(!!" + FIND_ON_START + ")", "document.querySelector('[data-pane=right]')"},
  };
  for (const HidingKey& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(open(show()));
    for (const guint k : c.before) key(k);
    ASSERT_TRUE(shows("String(!!(" + c.focused + ") && !(" + c.focused + ").disabled)", "true"));
    ASSERT_NO_FATAL_FAILURE(tab_to(c.focused));
    key(c.key);
    ASSERT_TRUE(shows(c.gone, "false"));
    EXPECT_TRUE(shows("String(!!(" + c.near + ") && (" + c.near + ").contains(document.activeElement))", "true", 10s))
        << "the focus is on " << text(FOCUSED);
    EXPECT_NE(text(FOCUSED), "<hidden>");
    EXPECT_EQ(text(RING), "true");
    const std::string next = text("(() => { const s = " + STOPS +
                                  "; const e = s[s.indexOf(document.activeElement) + 1]; return e ? "
                                  "(e.getAttribute('aria-label') || e.innerText.trim()) : '<none>'; })()");
    key(GDK_KEY_Tab);
    EXPECT_TRUE(shows(FOCUSED, next, 10s)) << "Tab went to " << text(FOCUSED);
    shell.reset();
    engine.reset();
  }
}

// Space on "UI size: Small" at the foot of the Config list grows the cards above it: the button
// stays in the list's view.
TEST_F(FocusKeeping, AFocusedControlANewLayoutCoversIsScrolledIntoView) {
  ASSERT_NO_FATAL_FAILURE(open(show(), engine::settings::UiSize::Tiny));
  const std::string small = named("UI size: Small");
  ASSERT_TRUE(shows("String(!!" + small + ")", "true"));
  const std::string in_view =
      "(() => { const l = document.querySelector('[data-pane=right] > .kv-list').getBoundingClientRect(); const r = " +
      small + ".getBoundingClientRect(); return String(r.top >= l.top - 0.5 && r.bottom <= l.bottom + 0.5); })()";
  text(small + ".scrollIntoView({block: 'end'})");
  ASSERT_NO_FATAL_FAILURE(tab_to(small));
  ASSERT_EQ(text(in_view), "true");
  key(GDK_KEY_space);
  ASSERT_TRUE(shows("String(document.body.classList.contains('ui-small'))", "true"));
  ASSERT_TRUE(shows("String(document.activeElement === " + small + ")", "true"));
  EXPECT_TRUE(shows(in_view, "true", 10s)) << "the button is out of the list's view";
}

// A click on the dimmed backdrop around the question leaves the focus in it, and its keys work.
TEST_F(FocusKeeping, AClickOnAMessageDialogsBackdropKeepsTheFocusInTheDialog) {
  proto::State state = show();
  state.settings.find_on_start = true;
  ASSERT_NO_FATAL_FAILURE(open(state));
  key(GDK_KEY_space);
  ASSERT_TRUE(shows(TITLES, "Start Measurement"));
  const std::string in_card = "String(!!document.activeElement.closest('.alert-card'))";
  ASSERT_TRUE(shows(in_card, "true"));
  const std::string backdrop = "document.querySelector('.alert-background').getBoundingClientRect()";
  click_at(view(), number(backdrop + ".left + 8"), number(backdrop + ".top + 8"));
  ASSERT_TRUE(shows(TITLES, "Start Measurement"));
  EXPECT_TRUE(shows(in_card, "true", 10s)) << "the focus is on " << text(FOCUSED);
  key(GDK_KEY_Tab);
  EXPECT_TRUE(shows(in_card, "true", 10s)) << "the focus is on " << text(FOCUSED);
  key(GDK_KEY_Escape);
  EXPECT_TRUE(shows(TITLES, NO_CARD));
}

// Tab and Shift+Tab go on from where a click left the focus, and from a stepper's field that an
// Enter took the focus from.
TEST_F(FocusKeeping, TabAndShiftTabGoOnFromAClickedControlAndFromAStepperLeftByEnter) {
  ASSERT_NO_FATAL_FAILURE(open(show()));
  for (const bool back : {true, false}) {
    SCOPED_TRACE(back ? "Shift+Tab" : "Tab");
    const std::string expected = stop_beside(FIND_ON_START, back ? -1 : 1);
    click(FIND_ON_START);
    ASSERT_TRUE(shows("String(document.activeElement === " + FIND_ON_START + ")", "true"));
    if (back)
      key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    else
      key(GDK_KEY_Tab);
    EXPECT_TRUE(shows(FOCUSED, expected, 10s)) << "the focus is on " << text(FOCUSED);
  }

  const std::string delay = "document.querySelector('input[aria-label=\"Delay ms\"]')";
  for (const bool back : {false, true}) {
    SCOPED_TRACE(back ? "Shift+Tab after Enter" : "Tab after Enter");
    ASSERT_TRUE(shows("String(!!" + delay + ")", "true"));
    click(delay);
    ASSERT_TRUE(shows("String(document.activeElement === " + delay + ")", "true"));
    key(GDK_KEY_a, GDK_CONTROL_MASK);
    type(back ? "4" : "3");
    key(GDK_KEY_Return);
    ASSERT_TRUE(shows(FOCUSED, "<none>"));
    if (back)
      key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    else
      key(GDK_KEY_Tab);
    EXPECT_TRUE(shows(FOCUSED, back ? "Delay ms: Decrease" : "Delay ms: Increase", 10s))
        << "the focus is on " << text(FOCUSED);
  }
}

}  // namespace
