// The window's single keys without a display: which stage claims a key, and what it does.
#include <gtest/gtest.h>

#include "src/ui/main_window/window/keys.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::CellsFixture;
namespace ls = ui::link::link_state;
using engine::settings::View;

// The event a key press hands to handle_key. It carries no "pressing" field at all, so a plain
// key() stands for a press that no focused control claims.
nlohmann::json key(const char* code, bool ctrl = false, bool typing = false) {
  return {{"type", "keydown"}, {"code", code}, {"ctrl", ctrl}, {"typing", typing}};
}

// A key that the focused control takes as its own press: the keyboard put the focus there, or an
// open dialog or prompt holds it.
nlohmann::json on_button(const char* code) {
  // Starts from key(code), so ctrl and typing stay false and "pressing" is the one difference. A
  // pair of rows such as Enter with key() and Enter with on_button() in the same state therefore
  // tests that field alone.
  auto k = key(code);
  k["pressing"] = true;
  return k;
}

// Runs one table of state, key and expected result. The same key appears under several states,
// because the state decides who gets it: Space sends Start when idle, Stop during a live run, and
// nothing in the meter view.
TEST(WindowKeys, EachStageClaimsItsKeys) {
  test_support::TempFolder config{"korvane-keys"};
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  // Each state is one change on top of a connected window with nothing open. Idle is that window
  // itself, so it has no line in the set-up below.
  enum class State { Idle, Running, Dialog, StartDialog, DeletePrompt, Finding, Spl };
  struct Case {
    const char* what;
    State state;
    nlohmann::json event;
    // The commands the key has to cause, in order, with SetSettings left out. An empty list means
    // the key must send nothing else.
    std::vector<proto::Command> sent;
    View view;  // the view afterwards
  };
  using namespace proto::command;
  const Case cases[] = {
      {"space starts a run", State::Idle, key("Space"), {Start{}}, View::Transfer},
      {"space stops a live run", State::Running, key("Space"), {Stop{}}, View::Transfer},
      {"D finds the delay", State::Idle, key("KeyD"), {FindDelay{}}, View::Transfer},
      {"C clears the average", State::Idle, key("KeyC"), {ClearAccumulated{}}, View::Transfer},
      {"S shows the sound level", State::Idle, key("KeyS"), {}, View::Spl},
      {"S again goes back", State::Spl, key("KeyS"), {}, View::Transfer},
      {"C resets the meter", State::Spl, key("KeyC"), {ResetMeter{}}, View::Spl},
      {"space in the meter view", State::Spl, key("Space"), {}, View::Spl},
      {"ctrl S is no view switch", State::Idle, key("KeyS", true), {}, View::Transfer},
      {"typing S only types", State::Idle, key("KeyS", false, true), {}, View::Transfer},
      {"typing space only types", State::Idle, key("Space", false, true), {}, View::Transfer},
      {"a dialog takes space", State::Dialog, key("Space"), {}, View::Transfer},
      {"a dialog takes S", State::Dialog, key("KeyS"), {}, View::Transfer},
      {"a dialog's enter is its primary", State::StartDialog, key("Enter"), {Start{}}, View::Transfer},
      {"a dialog's button takes enter", State::StartDialog, on_button("Enter"), {}, View::Transfer},
      {"a dialog's button takes space", State::StartDialog, on_button("Space"), {}, View::Transfer},
      {"a deletion's enter deletes", State::DeletePrompt, key("Enter"), {Delete{"Show A"}}, View::Transfer},
      {"a prompt's button takes enter", State::DeletePrompt, on_button("Enter"), {}, View::Transfer},
      {"search: enter accepts", State::Finding, key("Enter"), {AcceptFind{}}, View::Transfer},
      {"the search's button takes enter", State::Finding, on_button("Enter"), {}, View::Transfer},
      {"search: escape cancels", State::Finding, key("Escape"), {CancelFind{}}, View::Transfer},
      {"search: space does not stop", State::Finding, key("Space"), {}, View::Transfer},
      {"a focused control's space starts nothing", State::Idle, on_button("Space"), {}, View::Transfer},
      {"a focused control's space stops nothing", State::Running, on_button("Space"), {}, View::Transfer},
      {"a focused control's enter in the meter view", State::Spl, on_button("Enter"), {}, View::Spl},
      {"a key up does nothing", State::Idle, {{"type", "keyup"}, {"code", "Space"}}, {}, View::Transfer},
  };
  for (const auto& c : cases) {
    // A new fixture for each row, so that a dialog, a run or a command from one row can't reach
    // the next.
    CellsFixture f;
    f.link(ls::Connected{7});
    // With find_on_start on, Space opens the Start Measurement question instead of starting. Off,
    // it sends Start directly, which is what the first row expects.
    f.cells.shared.engine.settings.set(&engine::settings::EngineSettings::find_on_start, false);
    // A live run is set in the view's live data, while the delay search below is set in the
    // engine's run record. The two states are separate, and Space sends Stop only for the first.
    if (c.state == State::Running) f.cells.view.live.update([](auto& s) { s.running = true; });
    if (c.state == State::Dialog) f.cells.dialogs.dialog.set(Dialog{dialog::Info{"Korvane", "x"}});
    if (c.state == State::StartDialog) f.cells.dialogs.dialog.set(Dialog{dialog::StartMeasurement{}});
    // The name given here has to come back in the command: Enter on this prompt expects
    // Delete{"Show A"}.
    if (c.state == State::DeletePrompt) f.cells.dialogs.prompt.set(Prompt{prompt::DeleteProject{"Show A"}});
    if (c.state == State::Finding) f.cells.shared.engine.run.update([](proto::Run& r) { r.finding = true; });
    if (c.state == State::Spl) f.cells.shared.engine.settings.set(&engine::settings::EngineSettings::view, View::Spl);
    // Stands after the set-up and before the key, because the set-up writes settings itself and
    // commands() below must hold only what the key sent.
    f.taken();
    f.in_window([&] {
      handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
                 c.event);
    });
    auto sent = f.commands();  // a view switch goes as the whole settings record, checked by its view
    // This is why the rows for S list no command although the view changes: for them the view
    // comparison below is the whole check.
    std::erase_if(sent, [](const auto& s) { return std::holds_alternative<SetSettings>(s); });
    // All rows fail on this same line, so the row's text is printed to tell them apart.
    EXPECT_EQ(sent, c.sent) << c.what;
    // Checked for every row, so a key that should do nothing also fails if it moves the view.
    EXPECT_EQ(f.cells.shared.engine.settings.peek().view, c.view) << c.what;
  }
}

// Five presses, of which I, Ctrl+V and Q count. Plain V and Ctrl+V while typing must change
// nothing. One flip leaves dark_mode false; if just one of those two also flipped it, it would be
// true again and the check would fail.
TEST(WindowKeys, PreferenceKeysFlipAndSave) {
  // The preferences are loaded and saved under XDG_CONFIG_HOME, so it is set before the fixture
  // exists. The test then starts from the defaults instead of the user's own file.
  test_support::TempFolder config{"korvane-keys"};
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  CellsFixture f;
  f.in_window([&] {
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyI"));
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyV", true));
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyV"));  // V alone is nothing
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyQ"));
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyV", true, true));  // paste in a field
  });
  // Read back through load() and not from the cells, so the test fails if a key flips a preference
  // without saving it.
  const auto saved = engine::settings::Settings::load();
  EXPECT_FALSE(saved.show_ir);
  EXPECT_FALSE(saved.dark_mode);
  EXPECT_FALSE(saved.left_pane);
  // No press here concerns the right pane. It shows that Q closes one pane and not both.
  EXPECT_TRUE(saved.right_pane);
}

TEST(WindowKeys, XSwitchesPredictedAndLLocksTheLevel) {
  CellsFixture f;
  // The level the plot shows when L is pressed. It becomes the first value of the lock expected
  // below, {-18, 0}.
  f.cells.view.plot_level.set(-18);
  f.in_window([&] {
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyX"));
  });
  EXPECT_TRUE(f.cells.design.predicted.peek());
  // The second X undoes the first. The L that follows makes the lock, and the L typed in a field
  // must leave that lock as it is.
  f.in_window([&] {
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyX"));
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyL"));
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyL", false, true));  // typing an L in a field
  });
  EXPECT_FALSE(f.cells.design.predicted.peek());
  EXPECT_EQ(f.cells.view.level_lock.peek(), LevelLock(-18.0f, 0.0f));
  // predicted is false at this point, so an X that still worked during a run would turn it true
  // and be seen.
  f.cells.view.live.update([](auto& s) { s.running = true; });
  f.in_window([&] {
    handle_key(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, f.cells.dialogs, f.cells.panes,
               key("KeyX"));
  });
  EXPECT_FALSE(f.cells.design.predicted.peek()) << "not during a run";
}

}  // namespace
