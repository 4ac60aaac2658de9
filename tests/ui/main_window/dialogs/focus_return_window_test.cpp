// Where the focus goes when a card, a prompt or the Align panel closes, in a real shell under Xvfb
// with real key events, its engine a fake one on the engine's port (the executable runs in a
// network namespace of its own): back to the control the user was on, to its neighbour when that
// is gone, to the uncovered prompt's field, to the strip's Align button; and the Align panel's
// results in view once a search ends.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/engine/settings/settings.hpp"
#include "src/proto/line.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/two_mains.hpp"
#include "tests/ui/main_window/support/fake_engine_window.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;

constexpr auto NONE = GdkModifierType(0);
// What holds the focus: a row of the left list by its name, a control inside one with its row's
// name and its kind, a field by its value, else a control by its name or text; "<none>" for
// nothing.
const std::string FOCUSED = R"((() => {
  const a = document.activeElement;
  if (!a || a === document.body) return '<none>';
  const row = a.closest('.kv-list > div');
  const rowName = row && row.querySelector('.name') ? row.querySelector('.name').innerText.trim() : '';
  if (a === row) return 'row ' + rowName;
  if (a.tagName === 'INPUT') return 'field ' + a.value;
  const name = a.getAttribute('aria-label') || a.innerText.trim() || a.getAttribute('role');
  return row && rowName ? rowName + ' › ' + a.tagName.toLowerCase() : name;
})())";
const std::string TITLES =
    "Array.from(document.querySelectorAll('.alert-card'), c => c.getAttribute('aria-label')).join('|')";
const std::string NO_CARD = "";

// The projects "Gig" (open), "Rehearsal" and "Show A"; Main L and Main R measured at Position 1;
// the transfer input calibrated with "Cal A".
proto::State show() {
  proto::State state = main_window_test::two_mains({"Gig", "Rehearsal", "Show A"});
  state.mic_cals = {"Cal A"};
  auto input = state.settings.input_of(engine::settings::View::Transfer);
  input.mic_cal_path = "Cal A";
  state.settings.set_input(engine::settings::View::Transfer, input);
  return state;
}

class FocusReturn : public FakeEngineWindow {
 protected:
  void open(const proto::State& state = show()) {
    engine::settings::Settings prefs;
    prefs.ui_size = engine::settings::UiSize::Normal;
    prefs.save();
    open_window(state);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=left] .tab-btn').length", "3"));
  }
  // The engine's state is now `state`, as after a command it carried out.
  void engine_holds(const proto::State& state) { engine->send(test_support::state_line(state)); }
  void left_tab(const std::string& name) {
    click("Array.from(document.querySelectorAll('[data-pane=left] .tab-btn')).find(b => b.innerText.trim() === '" +
          name + "')");
    ASSERT_TRUE(shows("document.querySelector('[data-pane=left] .kv-list').getAttribute('aria-label')", name));
  }
  void right_tab(const std::string& name) {
    click("Array.from(document.querySelectorAll('[data-pane=right] .tab-btn')).find(b => b.innerText.trim() === '" +
          name + "')");
  }
  static std::string row(const std::string& name) {
    return "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div')).find(r => "
           "r.querySelector('.name').innerText === '" +
           name + "')";
  }
  static constexpr const char* ROWS =
      "Array.from(document.querySelectorAll('[data-pane=left] .kv-list > div .name'), n => n.innerText).join('|')";
  void type(const std::string& letters) {
    for (const char c : letters) key(gdk_unicode_to_keyval(static_cast<guint32>(c)));
  }
  // The closing buttons of the Align panel, and anything else in it, outside the pane's view.
  static constexpr const char* ALIGN_OUT_OF_SIGHT = R"((() => {
      const list = document.querySelector('[data-pane=right] .kv-list').getBoundingClientRect();
      const parts = [...document.querySelectorAll('.kv-align .result, .kv-align button')];
      return parts.filter((e) => { const r = e.getBoundingClientRect(); return r.top < list.top || r.bottom > list.bottom; })
          .map((e) => e.innerText.trim()).join('|');
    })())";
  static std::string align_button(const std::string& within, const std::string& label) {
    return "Array.from(document.querySelectorAll('" + within + " button')).find(b => b.innerText.trim() === '" +
           label + "')";
  }

};

// A prompt opened from a focused project row, by keys on its menu or by a click on its own delete
// button, answered by keys; the engine then holds `after`. The focus comes back to the row,
// renamed or moved, or to the row that took its place.
struct RowCase {
  const char* name;
  const char* row;
  std::vector<guint> opening;  // with the row focused; none: a click on its delete button
  const char* prompt;
  const char* typed;  // into the prompt's field, its text selected, before Enter
  std::vector<std::string> after;
  const char* focused;
};

TEST_F(FocusReturn, APromptFromARowGivesTheFocusBackToTheRowOrItsNeighbour) {
  const std::vector<RowCase> cases{
      {"menu Rename", "Rehearsal", {GDK_KEY_Menu, GDK_KEY_Return}, "Rename project", "Rehearsal2",
       {"Gig", "Rehearsal2", "Show A"}, "row Rehearsal2"},
      {"menu Rename to a name listed first", "Rehearsal", {GDK_KEY_Menu, GDK_KEY_Return}, "Rename project",
       "Alpha", {"Alpha", "Gig", "Show A"}, "row Alpha"},
      {"menu Delete", "Rehearsal", {GDK_KEY_Menu, GDK_KEY_Down, GDK_KEY_Return}, "Delete the project Rehearsal?", "",
       {"Gig", "Show A"}, "row Show A"},
      {"menu Delete of the last row", "Show A", {GDK_KEY_Menu, GDK_KEY_Down, GDK_KEY_Return},
       "Delete the project Show A?", "", {"Gig", "Rehearsal"}, "row Rehearsal"},
      {"its delete button", "Rehearsal", {}, "Delete the project Rehearsal?", "",
       {"Gig", "Show A"}, "row Show A"},
      {"its delete button on the last row", "Show A", {}, "Delete the project Show A?", "",
       {"Gig", "Rehearsal"}, "row Rehearsal"},
  };
  open();
  ASSERT_NO_FATAL_FAILURE(left_tab("Projects"));
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine_holds(show());
    ASSERT_TRUE(shows(ROWS, "Gig|Rehearsal|Show A"));
    text(row(c.row) + ".focus()");
    ASSERT_TRUE(shows(FOCUSED, std::string("row ") + c.row));
    for (const guint k : c.opening) {
      key(k);
      if (k == GDK_KEY_Menu) {  // the menu takes the keys once it has the focus
        ASSERT_TRUE(shows("document.activeElement.getAttribute('role')", "menuitem"));
      }
    }
    if (c.opening.empty()) click(row(c.row) + ".querySelector('button')");
    ASSERT_TRUE(shows(TITLES, c.prompt)) << "the focus is on " << text(FOCUSED) << ", menus open: "
                                         << text("document.querySelectorAll('[role=menu]').length");
    type(c.typed);  // in place of the selected name
    key(GDK_KEY_Return);
    ASSERT_TRUE(shows(TITLES, NO_CARD));
    proto::State after = show();
    after.projects = c.after;
    engine_holds(after);
    std::string names;
    for (const auto& n : c.after) names += (names.empty() ? "" : "|") + n;
    ASSERT_TRUE(shows(ROWS, names));
    EXPECT_TRUE(shows(FOCUSED, c.focused, 10s)) << "the focus is on " << text(FOCUSED);
  }
}

// A card opened from a drop-down's list, or one that follows a prompt, gives the focus back to
// where the user was once it closes.
TEST_F(FocusReturn, TheRemoveCalibrationQuestionAndTheInfoAfterSaveAsGiveTheFocusBack) {
  open();
  // The Mic cal list, by keys: Remove "Cal A"…, then Escape.
  right_tab("Config");
  const std::string mic_cal = "document.querySelector('[aria-label^=\"Mic cal:\"]')";
  ASSERT_TRUE(shows("String(!!" + mic_cal + ")", "true")) << "no Mic cal drop-down";
  text(mic_cal + ".focus()");
  const std::string on_mic_cal = text(FOCUSED);
  key(GDK_KEY_Down);
  ASSERT_TRUE(shows("String(!!document.querySelector('[role=listbox]'))", "true"));
  key(GDK_KEY_End);
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(TITLES, "Remove Calibration"));
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(TITLES, NO_CARD));
  EXPECT_TRUE(shows(FOCUSED, on_mic_cal, 10s)) << "the focus is on " << text(FOCUSED);

  // Save As with a name taken: the Info that follows, then OK, and the focus is back on the row.
  ASSERT_NO_FATAL_FAILURE(left_tab("Projects"));
  text(row("Rehearsal") + ".focus()");
  key(GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  ASSERT_TRUE(shows(TITLES, "Save project as"));
  ASSERT_TRUE(shows(FOCUSED, "field Gig"));
  type("Show A");  // in place of the selected name
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(TITLES, "Project name"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(TITLES, NO_CARD));
  EXPECT_TRUE(shows(FOCUSED, "row Rehearsal", 10s)) << "the focus is on " << text(FOCUSED);
}

// The row drawn in place of a deleted one may be the open project's, whose Delete can't take the
// focus: the row itself has it then. And a control that gave the focus up before a card opened
// (a stepper's field after Enter) leaves it with nobody once the card closes, not with a control
// the user passed on the way to it.
TEST_F(FocusReturn, TheOpenProjectsRowTakesTheFocusAndAFocusLostBeforeACardStaysLost) {
  proto::State state = show();
  state.file.name = "Show A";
  state.settings.find_on_start = true;
  open(state);
  ASSERT_NO_FATAL_FAILURE(left_tab("Projects"));
  ASSERT_TRUE(shows(ROWS, "Gig|Rehearsal|Show A"));
  // Its Delete reached by keys, so that Enter presses it.
  text(row("Rehearsal") + ".querySelector('button').focus()");
  key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows(FOCUSED, "Rehearsal › button"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(TITLES, "Delete the project Rehearsal?"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(TITLES, NO_CARD));
  proto::State after = state;
  after.projects = {"Gig", "Show A"};
  engine_holds(after);
  ASSERT_TRUE(shows(ROWS, "Gig|Show A"));
  EXPECT_TRUE(shows(FOCUSED, "row Show A", 10s)) << "the focus is on " << text(FOCUSED);

  // From the toolbar to the Config pane's Delay ms field, which gives the focus up on Enter. The
  // question Space asks then gives it to nobody, not to the toolbar's button the user left before.
  right_tab("Config");
  const std::string delay = "document.querySelector('[data-pane=right] input[aria-label=\"Delay ms\"]')";
  ASSERT_TRUE(shows("String(!!" + delay + ")", "true"));
  text("document.querySelector('[aria-label^=\"Show or hide the config pane\"]').focus()");
  click(delay);
  ASSERT_TRUE(shows("String(document.activeElement === " + delay + ")", "true"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(FOCUSED, "<none>"));
  key(GDK_KEY_space);
  ASSERT_TRUE(shows(TITLES, "Start Measurement"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(TITLES, NO_CARD));
  pause(500ms);  // after the card's closing the focus may not move on
  EXPECT_TRUE(shows(FOCUSED, "<none>", 10s)) << "the focus is on " << text(FOCUSED);
  EXPECT_EQ(text("String(document.documentElement.hasAttribute('data-key-focus'))"), "false");
}

// "Unsaved Changes" asked over Save As while the prompt's card itself has the focus (a click on
// its title puts it there): once the question is answered with Cancel, the prompt's field has the
// focus and takes what is typed.
TEST_F(FocusReturn, SaveAsUncoveredByAQuestionHasItsFieldFocused) {
  proto::State state = show();
  state.file.name.clear();
  state.file.dirty = true;
  open(state);
  key(GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  ASSERT_TRUE(shows(TITLES, "Save project as"));
  type("Gig");
  ASSERT_TRUE(shows(FOCUSED, "field Gig"));
  click("document.querySelector('.alert-card .alert-title')");
  ASSERT_TRUE(shows(FOCUSED, "Save project as"));
  key(GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_TRUE(shows(TITLES, "Save project as|Unsaved Changes"));
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(TITLES, "Save project as"));
  EXPECT_TRUE(shows(FOCUSED, "field Gig", 10s)) << "the focus is on " << text(FOCUSED);
  type("2");
  EXPECT_TRUE(shows(FOCUSED, "field Gig2"));
}

// In the capture card, "New source…" chosen from the Source list by keys, then "No new one": the
// focus is back on the Source list.
TEST_F(FocusReturn, NoNewOneInTheCaptureCardGivesTheFocusBackToTheList) {
  proto::State state = show();
  state.run.running = true;
  state.run.status = "Measuring";
  open(state);
  engine::wire::Snapshot s;
  s.running = true;
  s.sample_rate = 48000;
  engine->send(*proto::line(proto::ToUi{proto::to_ui::Frames{proto::Frames{s, std::nullopt}}}));
  ASSERT_TRUE(run_until(
      [&] {
        key(GDK_KEY_Return);
        return shows(TITLES, "Capture", 2s);
      },
      60s));
  const std::string source = "document.querySelector('.alert-card button[aria-label^=\"Source\"]')";
  ASSERT_TRUE(shows("String(!!" + source + ")", "true"));
  text(source + ".focus()");
  const std::string on_source = text(FOCUSED);
  key(GDK_KEY_Down);
  ASSERT_TRUE(shows("String(!!document.querySelector('[role=listbox]'))", "true"));
  key(GDK_KEY_End);
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows("document.activeElement.getAttribute('placeholder')", "New source name"));
  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows("String(" + FOCUSED + ".endsWith('No new one: pick from the list'))", "true")) << text(FOCUSED);
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows("String(!!" + source + ")", "true"));
  EXPECT_TRUE(shows(FOCUSED, on_source, 10s)) << "the focus is on " << text(FOCUSED);
  EXPECT_EQ(text(TITLES), "Capture");
}

// The Align panel: opened with the mouse, the focus is in it; closed by Escape, Cancel or Accept,
// the focus is on the strip's Align button. A Crossover search's results and closing buttons end
// in view.
TEST_F(FocusReturn, TheAlignPanelTakesTheFocusAndGivesItBackAndItsResultsStayInView) {
  open();
  right_tab("Align");
  ASSERT_TRUE(shows("document.querySelectorAll('[data-pane=right] .kv-list .kv-card').length", "2"));
  const std::string align = align_button("[data-pane=right] .kv-list .kv-card", "Align");
  const std::string in_panel = "String(!!document.activeElement.closest('.kv-align'))";
  const std::string on_align = "String(document.activeElement === " + align + ")";
  const auto open_panel = [&] {
    click(align);
    ASSERT_TRUE(shows("document.querySelectorAll('.kv-align').length", "1"));
    EXPECT_TRUE(shows(in_panel, "true", 10s)) << "the focus is on " << text(FOCUSED);
  };
  const auto closed = [&](const char* how) {
    ASSERT_TRUE(shows("document.querySelectorAll('.kv-align').length", "0")) << how;
    EXPECT_TRUE(shows(on_align, "true", 10s)) << how << ": the focus is on " << text(FOCUSED);
  };
  ASSERT_NO_FATAL_FAILURE(open_panel());
  key(GDK_KEY_Escape);
  ASSERT_NO_FATAL_FAILURE(closed("Escape"));
  ASSERT_NO_FATAL_FAILURE(open_panel());
  click(align_button(".kv-align", "Cancel"));
  ASSERT_NO_FATAL_FAILURE(closed("Cancel"));

  ASSERT_NO_FATAL_FAILURE(open_panel());
  click(align_button(".kv-align", "Crossover"));
  ASSERT_TRUE(shows("String(document.querySelectorAll('.kv-align .result').length > 1)", "true"));
  EXPECT_TRUE(shows(ALIGN_OUT_OF_SIGHT, "", 10s)) << "out of sight: " << text(ALIGN_OUT_OF_SIGHT);
  click(align_button(".kv-align", "Accept"));
  ASSERT_NO_FATAL_FAILURE(closed("Accept"));
}

}  // namespace
