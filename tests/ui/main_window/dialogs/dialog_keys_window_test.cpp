// The keyboard in the window's dialogs and prompts, in a real shell under Xvfb with real key
// events, its engine a fake one on the engine's port (the executable runs in a network namespace
// of its own): a focused button takes Enter and Space as its own press, the card itself answers
// Enter with its primary action, a dialog opened over a prompt stands above it and takes the
// keys, the focus shows and comes back to where it was when a card closes.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/proto/command.hpp"
#include "src/proto/line.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/window_driver.hpp"
#include "tests/ui/main_window/support/screen_pixels.hpp"
#include "tests/ui/main_window/support/fake_engine_window.hpp"
#include "tests/ui/main_window/support/window_page.hpp"
#include "vdom/html.hpp"

namespace {

using namespace std::chrono_literals;
using namespace shell_test;
namespace fs = std::filesystem;

constexpr auto NONE = GdkModifierType(0);
const std::string CARDS = "document.querySelectorAll('.alert-card').length";
const std::string TITLES =
    "Array.from(document.querySelectorAll('.alert-title'), t => t.innerText.trim()).join('|')";
// What holds the focus: a button by its text or name, a field by its value, else its role.
const std::string FOCUSED =
    "(() => { const a = document.activeElement; if (!a || a === document.body) return '<none>';"
    " if (a.tagName === 'INPUT') return 'field ' + a.value;"
    " return a.getAttribute('aria-label') || a.innerText.trim() || a.getAttribute('role'); })()";

// The hover hint's text while it shows.
const std::string HINT =
    "(() => { const t = document.querySelector('.tooltip');"
    " return t && !t.hasAttribute('aria-hidden') ? t.innerText.trim() : '<hidden>'; })()";

class DialogKeys : public FakeEngineWindow {
 protected:
  void open(proto::State state) {
    open_window(state);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shows("String(!!document.querySelector('.kv-container'))", "true"));
  }

  // The page's rectangle of the element the script finds, widened by `margin` on each side.
  Rect rect_of(const std::string& element, int margin) {
    const std::string r = "(() => { const r = (" + element + ").getBoundingClientRect(); return ";
    return {static_cast<int>(number(r + "r.left; })()")) - margin,
            static_cast<int>(number(r + "r.top; })()")) - margin,
            static_cast<int>(number(r + "r.width; })()")) + 2 * margin,
            static_cast<int>(number(r + "r.height; })()")) + 2 * margin};
  }
  // What held the focus lately, oldest first, as the page keeps it for the cards.
  std::string focus_trail() {
    return text(
        "JSON.stringify(window._focusTrail.map(e => e ? (e.getAttribute('aria-label') || e.tagName) +"
        " (e.isConnected ? '' : ' (gone)') : null))");
  }
  fs::path snapshot(const std::string& name) {
    const fs::path png = shots.path / (name + ".png");
    shell_test::snapshot(view(), png);
    return png;
  }

  test_support::TempFolder shots{"korvane-dialog-keys"};
};

TEST_F(DialogKeys, AFocusedButtonTakesEnterAndSpaceAndTheCardItselfAnswersEnterWithThePrimaryAction) {
  proto::State state;
  state.settings.find_on_start = true;  // Space asks "Start Measurement" first
  open(state);
  const auto ask = [&] {
    key(GDK_KEY_space);
    ASSERT_TRUE(shows(TITLES, "Start Measurement"));
    ASSERT_TRUE(shows(FOCUSED, "Start Measurement")) << "the card takes the focus as it opens";
  };

  // Tab to Cancel: Enter presses Cancel, nothing starts. The button shows its focus.
  ask();
  const fs::path on_card = snapshot("focus_on_card");
  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows(FOCUSED, "Cancel"));
  const fs::path on_cancel = snapshot("focus_on_cancel");
  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows(FOCUSED, "Start"));
  const fs::path on_start = snapshot("focus_on_start");
  const Rect cancel = rect_of(
      "Array.from(document.querySelectorAll('.alert-card button')).find(b => b.innerText.trim() === "
      "'Cancel')",
      4);
  const Rect start = rect_of(
      "Array.from(document.querySelectorAll('.alert-card button')).find(b => b.innerText.trim() === 'Start')",
      4);
  EXPECT_GT(pixels_changed(on_card, on_cancel, cancel), 40u) << "no focus mark on Cancel";
  EXPECT_GT(pixels_changed(on_card, on_start, start), 40u) << "no focus mark on Start";
  key(GDK_KEY_Tab);  // round to Cancel again
  ASSERT_TRUE(shows(FOCUSED, "Cancel"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(CARDS, "0"));
  pause(500ms);  // nothing may start
  EXPECT_EQ(sent<proto::command::Start>(), 0u) << "Enter on Cancel started the run";

  // Space on a focused Cancel cancels too; Space on a focused Start starts.
  ask();
  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows(FOCUSED, "Cancel"));
  key(GDK_KEY_space);
  ASSERT_TRUE(shows(CARDS, "0"));
  pause(500ms);  // nothing may start
  EXPECT_EQ(sent<proto::command::Start>(), 0u) << "Space on Cancel started the run";
  ask();
  key(GDK_KEY_Tab);
  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows(FOCUSED, "Start"));
  key(GDK_KEY_space);
  ASSERT_TRUE(shows(CARDS, "0"));
  EXPECT_TRUE(run_until([&] { return sent<proto::command::Start>() == 1; }, 10s))
      << "Space on Start did not start";

  // Enter while the card itself holds the focus is the primary action, as before.
  ask();
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(CARDS, "0"));
  EXPECT_TRUE(run_until([&] { return sent<proto::command::Start>() == 2; }, 10s));
}

TEST_F(DialogKeys, EnterOnADeletionPromptsCancelKeepsTheProjectTheFocusComesBackAndNoHintStaysOver) {
  proto::State state;
  state.projects = {"Show A"};
  open(state);
  click("Array.from(document.querySelectorAll('[role=tab]')).find(t => t.innerText.trim() === 'Projects')");
  const std::string remove = "document.querySelector('[aria-label=\"Show A: Delete\"]')";
  ASSERT_TRUE(shows("String(!!" + remove + ")", "true"));
  const Rect button = rect_of(remove, 0);
  const double x = button.x + button.width / 2.0, y = button.y + button.height / 2.0;
  // The button holds the focus and the pointer rests on it, showing its hint.
  const auto hover = [&] {
    text(remove + ".focus()");
    pointer_event(view(), GDK_MOTION_NOTIFY, x, y);
    EXPECT_TRUE(shows(HINT, "Delete this project"));
  };
  const auto ask = [&] {
    click_at(view(), x, y);
    ASSERT_TRUE(shows(TITLES, "Delete the project Show A?"));
  };

  // The prompt opened under the pointer hides the hint, which would float over it. Tab to
  // Cancel and Enter: nothing is deleted and the focus is back on the button.
  hover();
  ask();
  pause(1s);  // past the hint's own delay: none may show
  EXPECT_EQ(text(HINT), "<hidden>") << "the hint stays over the prompt";
  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows(FOCUSED, "Cancel"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(CARDS, "0"));
  EXPECT_TRUE(shows(FOCUSED, "Show A: Delete", 10s))
      << "the focus did not come back: " << text(FOCUSED) << ", after " << focus_trail();
  pause(500ms);  // nothing may be deleted
  EXPECT_EQ(sent<proto::command::Delete>(), 0u) << "Enter on Cancel deleted the project";

  // Enter on the card, where the focus goes as it opens, deletes.
  ask();
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(CARDS, "0"));
  EXPECT_TRUE(run_until([&] { return sent<proto::command::Delete>() == 1; }, 10s));

  // A right click on the row opens its menu, and the hint does not stay over the menu.
  pointer_event(view(), GDK_MOTION_NOTIFY, 600, 400);
  hover();
  pointer_event(view(), GDK_BUTTON_PRESS, x, y, 3, 0);
  pointer_event(view(), GDK_BUTTON_RELEASE, x, y, 3, GDK_BUTTON3_MASK);
  ASSERT_TRUE(shows("String(document.querySelectorAll('.context-menu-popup').length)", "1"));
  pause(1s);  // past the hint's own delay: none may show
  EXPECT_EQ(text(HINT), "<hidden>") << "the hint stays over the menu";
}

TEST_F(DialogKeys, TheQuitQuestionOverSaveAsStandsOnTopTakesTheKeysAndEscapeClosesItAlone) {
  open(proto::State{});
  key(GDK_KEY_s, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  ASSERT_TRUE(shows(TITLES, "Save project as"));
  ASSERT_TRUE(shows("String(document.activeElement.tagName)", "INPUT"));
  for (const guint letter : {GDK_KEY_G, GDK_KEY_i, GDK_KEY_g})
    key(letter, letter == GDK_KEY_G ? GDK_SHIFT_MASK : NONE);
  ASSERT_TRUE(shows(FOCUSED, "field Gig"));

  // Closing the window asks over the prompt: the question is drawn on top, the prompt is inert,
  // and the question holds the focus.
  gtk_window_close(window());
  ASSERT_TRUE(shows(TITLES, "Save project as|Quit Korvane"));
  const std::string centre =
      "(() => { const e = document.elementFromPoint(innerWidth / 2, innerHeight / 2);"
      " const c = e && e.closest('.alert-card'); return c ? c.getAttribute('aria-label') : '<none>'; })()";
  EXPECT_TRUE(shows(centre, "Quit Korvane"));
  EXPECT_EQ(text("String(Array.from(document.querySelectorAll('.alert-card'), c => !!c.closest('[inert]')))"),
            "true,false");
  EXPECT_TRUE(shows(FOCUSED, "Quit Korvane"));

  // Escape answers the question alone; the prompt keeps its name and the focus goes back to it.
  key(GDK_KEY_Escape);
  ASSERT_TRUE(shows(TITLES, "Save project as"));
  EXPECT_TRUE(shows(FOCUSED, "field Gig"));
  EXPECT_FALSE(shell->exited);
  EXPECT_EQ(sent<proto::command::Shutdown>(), 0u);

  // Tab and Enter on the question's Cancel keep everything; Enter in the field then saves.
  gtk_window_close(window());
  ASSERT_TRUE(shows(TITLES, "Save project as|Quit Korvane"));
  key(GDK_KEY_Tab);
  ASSERT_TRUE(shows(FOCUSED, "Cancel"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(TITLES, "Save project as"));
  EXPECT_FALSE(shell->exited);
  ASSERT_TRUE(shows(FOCUSED, "field Gig"));
  key(GDK_KEY_Return);
  ASSERT_TRUE(shows(CARDS, "0"));
  EXPECT_TRUE(run_until([&] { return sent<proto::command::SaveAs>() == 1; }, 10s));
  EXPECT_EQ(sent<proto::command::Shutdown>(), 0u);
}

}  // namespace
