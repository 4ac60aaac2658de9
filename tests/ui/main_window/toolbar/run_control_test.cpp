// Run control, the capture prompt closed from elsewhere, the positions helpers and the values
// each render prepares, without a display.
#include <limits>

#include <gtest/gtest.h>

#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/core/dialogs.hpp"
#include "src/ui/main_window/dialogs/lifecycle.hpp"
#include "src/ui/main_window/window/pane_resize.hpp"
#include "src/ui/main_window/core/render_values.hpp"
#include "src/ui/main_window/toolbar/run_control.hpp"
#include "src/ui/main_window/design_views/position.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::CellsFixture;
namespace ls = ui::link::link_state;
using engine::settings::EngineSettings;

// Each case pairs a link state with the find-on-start setting and names the one outcome expected.
// A stopped engine is started whatever the setting says. Otherwise find on start opens the
// question, connected or not, and without it a run starts only over a live connection.
TEST(RunControl, RunStartsTheEngineAsksFirstOrStartsARunByLinkAndFindOnStart) {
  enum class Expect { StartEngine, Ask, Command, Nothing };
  struct Case {
    const char* what;
    ui::link::Link link;
    bool find_on_start;
    Expect expect;
  };
  const Case cases[] = {
      {"stopped, find on start", ls::Stopped{}, true, Expect::StartEngine},
      {"stopped", ls::Stopped{}, false, Expect::StartEngine},
      {"connecting, find on start", ls::Connecting{}, true, Expect::Ask},
      {"another build, find on start", ls::AnotherBuild{"v9", false}, true, Expect::Ask},
      {"connected, find on start", ls::Connected{7}, true, Expect::Ask},
      {"connected", ls::Connected{7}, false, Expect::Command},
      {"connecting", ls::Connecting{}, false, Expect::Nothing},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case, so a request or an open dialog from one case cannot count in the
    // next.
    CellsFixture f;
    f.link(c.link);
    f.cells.shared.engine.settings.write([&](EngineSettings& s) { s.find_on_start = c.find_on_start; });
    start_run(f.cells.shared, f.cells.dialogs);
    const auto requests = f.taken();
    // Comparing against a filled optional makes a closed dialog simply unequal, so nothing is
    // dereferenced when no dialog is open.
    const bool asked = f.cells.dialogs.dialog.peek() == std::optional<Dialog>(dialog::StartMeasurement{});
    // Checked in every case, so the start and command cases also prove that no dialog came up
    // beside their request.
    EXPECT_EQ(asked, c.expect == Expect::Ask) << c.what;
    switch (c.expect) {
      case Expect::StartEngine:
        // The size is asserted before the first request is read. A failed assertion leaves the
        // whole test, so later cases do not run then.
        ASSERT_EQ(requests.size(), 1u) << c.what;
        EXPECT_TRUE(std::holds_alternative<ui::link::req::Start>(requests[0])) << c.what;
        break;
      case Expect::Command:
        ASSERT_EQ(requests.size(), 1u) << c.what;
        EXPECT_EQ(std::get<ui::link::req::Command>(requests[0]).command, proto::Command(proto::command::Start{}))
            << c.what;
        break;
      case Expect::Ask:
      case Expect::Nothing:
        // Asking sends nothing by itself: the request has to wait for the dialog's answer, which
        // the next test gives.
        EXPECT_TRUE(requests.empty()) << c.what;
    }
  }
}

// With find on start set, start_run opens the dialog in both link states, so the primary action
// has one to close each time. Only the command depends on the link: one while connected, none
// while connecting.
TEST(RunControl, StartMeasurementsPrimaryClosesTheDialogAndSendsStartOnlyWhileConnected) {
  for (const bool connected : {false, true}) {
    CellsFixture f;
    f.link(connected ? ui::link::Link(ls::Connected{7}) : ui::link::Link(ls::Connecting{}));
    f.cells.shared.engine.settings.write([](EngineSettings& s) { s.find_on_start = true; });
    start_run(f.cells.shared, f.cells.dialogs);
    dialog_primary_action(f.cells.shared, f.cells.dialogs);
    EXPECT_FALSE(f.cells.dialogs.dialog.peek());
    EXPECT_EQ(f.commands().size(), connected ? 1u : 0u);
  }
}

TEST(RunControl, DriverAndOutputChannelChangesGoToTheViewsInputOnlyWhileConnected) {
  CellsFixture f;
  f.link(ls::Connected{7});
  engine::wire::AudioDevice mic;
  mic.id = "mic-1";
  mic.name = "Mic One";
  // One driver with a single device and one with none, to cover both what gets picked and what
  // happens when there is nothing to pick.
  f.cells.shared.engine.inputs.set({{"ALSA", {mic}}, {"Empty", {}}});
  // These values differ from what the calls below should leave behind, so a cleared output or a
  // replaced SPL driver shows up as a change.
  f.cells.shared.engine.settings.write([](EngineSettings& s) {
    s.out_device = "speakers";
    s.out_channels = {0, 5};
    s.spl_input.host = "old";
  });

  // The last argument selects the input that changes: false the transfer view's, true the SPL
  // view's. A driver without devices leaves the device empty, and on the transfer side the output
  // device is cleared too.
  choose_driver(f.cells.shared, "Empty", false);
  auto s = f.cells.shared.engine.settings.peek();
  EXPECT_EQ(s.input_of(engine::settings::View::Transfer).host, "Empty");
  EXPECT_EQ(s.input_of(engine::settings::View::Transfer).device, "");
  EXPECT_EQ(s.out_device, "");

  // The call above emptied the output device. It is filled again so that the SPL choice has
  // something it could wrongly clear.
  f.cells.shared.engine.settings.write([](EngineSettings& st) { st.out_device = "speakers"; });
  choose_driver(f.cells.shared, "ALSA", true);
  s = f.cells.shared.engine.settings.peek();
  EXPECT_EQ(s.spl_input.host, "ALSA");
  EXPECT_EQ(s.spl_input.device, "mic-1");
  EXPECT_EQ(s.spl_input.device_name, "Mic One");
  EXPECT_EQ(s.input_of(engine::settings::View::Transfer).host, "Empty") << "the transfer input stays";
  EXPECT_EQ(s.out_device, "speakers") << "the SPL view keeps the output";

  // Channel 3 is absent from {0, 5}, so it is added, and in sorted place rather than at the end:
  // {0, 3, 5}. Toggling 5, which is present, takes it out again.
  toggle_out_channel(f.cells.shared, 3);
  EXPECT_EQ(f.cells.shared.engine.settings.peek().out_channels, (std::vector<std::uint64_t>{0, 3, 5}));
  toggle_out_channel(f.cells.shared, 5);
  EXPECT_EQ(f.cells.shared.engine.settings.peek().out_channels, (std::vector<std::uint64_t>{0, 3}));
  // Two driver choices and two channel toggles make four; the direct writes to the settings cell
  // send nothing. Reading the commands also uses them up, which the empty check at the end relies
  // on.
  EXPECT_EQ(f.commands().size(), 4u) << "each change is sent whole";

  // Without a connection the change must not reach the local settings either, or the window would
  // show a choice the engine never received. Channel 1 stays out and the driver stays "Empty".
  f.link(ls::Connecting{});
  toggle_out_channel(f.cells.shared, 1);
  choose_driver(f.cells.shared, "ALSA", false);
  EXPECT_EQ(f.cells.shared.engine.settings.peek().out_channels, (std::vector<std::uint64_t>{0, 3}));
  EXPECT_EQ(f.cells.shared.engine.settings.peek().input_of(engine::settings::View::Transfer).host, "Empty");
  EXPECT_TRUE(f.commands().empty());
}

// The prompt closes on the flag's fall from true to false between two looks, not on a false flag
// as such. Other prompts stay open through the same fall.
TEST(RunControl, ACaptureStoredElsewhereClosesOnlyTheCapturePrompt) {
  const auto run = [](bool pending) {
    proto::Run r;
    r.pending = pending;
    return r;
  };
  struct Case {
    const char* what;
    Prompt open;
    std::vector<bool> pending;  // the run state's flag, first as the window finds it
    bool closed;
  };
  // The last two cases both begin with true: staying there closes nothing, while a fall right
  // after the first look does. So the first look has to be remembered as well.
  const Case cases[] = {
      {"capture, pending falls", prompt::Capture{"Main", "FOH"}, {false, true, false}, true},
      {"rename trace, pending falls", prompt::RenameTrace{3}, {false, true, false}, false},
      {"capture, pending at the first look and never falling", prompt::Capture{}, {true, true}, false},
      {"capture, pending at the first look, then falling", prompt::Capture{}, {true, false}, true},
  };
  for (const auto& c : cases) {
    CellsFixture f;
    f.cells.dialogs.prompt.set(c.open);
    // The watcher runs after every single change. Setting all the flags first would show it only
    // the last value, and the fall would go unseen.
    for (const bool p : c.pending) {
      f.cells.shared.engine.run.set(run(p));
      watch_pending(f.cells.shared, f.cells.dialogs);
    }
    EXPECT_EQ(!f.cells.dialogs.prompt.peek(), c.closed) << c.what;
  }
}

TEST(Positions, TracesAtAPositionAndMovingTheEngineThere) {
  std::vector<engine::trace::Trace> traces(4);
  traces[0].position = "FOH";
  traces[1].position = "Balcony";
  traces[2].position = "FOH";
  traces[3].position = "foh";
  // The result holds indices into the list, in list order, and the match is exact: "foh" at index
  // 3 is not "FOH".
  EXPECT_EQ(at_position(traces, "FOH"), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_TRUE(at_position(traces, "Stage").empty());

  CellsFixture f;
  f.link(ls::Connected{7});
  f.cells.shared.engine.position.set("FOH");
  // An alignment has to be present before each move, since only then can the checks tell a kept
  // one from a cleared one.
  f.cells.view.alignment.set(engine::align::Alignment{});
  go_to_position(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, "FOH");
  EXPECT_TRUE(f.cells.view.alignment.peek()) << "the current position keeps the alignment";
  EXPECT_TRUE(f.commands().empty());
  go_to_position(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, "Balcony");
  EXPECT_FALSE(f.cells.view.alignment.peek());
  // The whole list is compared, so the move must send this one edit and nothing more.
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{proto::command::Edit{proto::edits::Position{"Balcony"}}}));

  f.link(ls::Connecting{});
  f.cells.view.alignment.set(engine::align::Alignment{});
  // "Stage" is neither the position set at the start nor the one just requested, so this cannot
  // pass for a move to the current position, which would keep the alignment.
  go_to_position(f.cells.shared, f.cells.view, f.cells.design, f.cells.tools, "Stage");
  EXPECT_FALSE(f.cells.view.alignment.peek()) << "cleared also while the engine is away";
  EXPECT_TRUE(f.commands().empty());
}

TEST(RenderValues, PanesWidthsOfflineAndResizingFollowTheirCells) {
  using engine::settings::View;
  // 312.5 is exact as a float, so the style text expected below needs no rounding.
  const auto prefs = [](bool left, float left_width, float right_width) {
    engine::settings::Settings p;
    p.left_pane = left;
    p.left_width = left_width;
    p.right_width = right_width;
    return p;
  };
  struct Case {
    const char* what;
    View view;
    ui::link::Link link;
    engine::settings::Settings prefs;
    bool resizing;
    bool spl, connected, left_shown;
    const char* left_style;
    const char* right_style;
    const char* root_class;
  };
  // The left pane shows only in the transfer view with its preference on. A width becomes a style
  // only above zero: 280 gives "width: 280px", while 0 and -4 give an empty string.
  const Case cases[] = {
      {"transfer view, connected", View::Transfer, ls::Connected{1, true, true}, prefs(true, 280, 312.5f), false,
       false, true, true, "width: 280px", "width: 312.5px", "kv-container"},
      {"SPL view hides the left pane", View::Spl, ls::Connected{1}, prefs(true, 0, 0), false, true, true, false, "",
       "", "kv-container"},
      {"left pane off", View::Transfer, ls::Connecting{}, prefs(false, -4, 0), true, false, false, false, "", "",
       "kv-container resizing"},
      {"another build is not connected", View::Transfer, ls::AnotherBuild{"x"}, prefs(true, 0, 0), false, false,
       false, true, "", "", "kv-container"},
  };
  for (const auto& c : cases) {
    const RenderValues v = render_values(c.view, c.link, c.prefs, c.resizing);
    EXPECT_EQ(v.spl, c.spl) << c.what;
    EXPECT_EQ(v.connected, c.connected) << c.what;
    EXPECT_EQ(v.left_shown, c.left_shown) << c.what;
    EXPECT_EQ(v.left_width_style, c.left_style) << c.what;
    EXPECT_EQ(v.right_width_style, c.right_style) << c.what;
    EXPECT_EQ(v.root_class, c.root_class) << c.what;
    // The preferences pass through unchanged: the width of -4 is left out of the style but not
    // corrected here.
    EXPECT_EQ(v.prefs, c.prefs) << c.what;
  }
}

TEST(WindowLook, BodyClassAndTitleFollowPreferencesAndProject) {
  using engine::settings::UiSize;
  struct Case {
    bool dark;
    UiSize size;
    const char* body;
  };
  // The class is the theme, a space, then the size class. Normal size has none, so the trailing
  // space stays and the exact comparison needs it.
  const Case cases[] = {{true, UiSize::Tiny, "dark ui-tiny"},
                        {true, UiSize::Normal, "dark "},
                        {false, UiSize::Normal, "light "},
                        {false, UiSize::Small, "light ui-small"}};
  for (const auto& c : cases) EXPECT_EQ(body_class(c.dark, c.size), c.body);

  CellsFixture f;
  EXPECT_EQ(window_title(f.cells.shared.project_label.peek(), f.cells.shared.project_dirty.peek()), "Korvane - Untitled");
  // Only the file cell is set; the label and the unsaved mark both derive from it, and the star
  // follows the flag.
  f.cells.shared.engine.file.set(proto::ProjectFile{"Hall A", true});
  EXPECT_EQ(window_title(f.cells.shared.project_label.peek(), f.cells.shared.project_dirty.peek()), "Korvane - Hall A*");
  f.cells.shared.engine.file.set(proto::ProjectFile{"Hall A", false});
  EXPECT_EQ(window_title(f.cells.shared.project_label.peek(), f.cells.shared.project_dirty.peek()), "Korvane - Hall A");
}

TEST(PaneResize, MovesFollowTheStartWidthNeverBelowZeroAndIgnoreWhatIsNotANumber) {
  const auto move = [](double x) { return nlohmann::json{{"type", "mousemove"}, {"pageX", x}}; };
  struct Case {
    const char* what;
    Side side;
    std::optional<double> start_width;
    nlohmann::json message;
    double width;  // the live width afterwards
  };
  // The drag starts at page x 100. Moving to 150 is 50 to the right: 300 + 50 = 350 for the left
  // pane, 300 - 50 = 250 for the right. Moving to -1000 would give -800, which is held at 0.
  // Messages without a finite number leave 300 as it was.
  const Case cases[] = {
      {"left pane widens to the right", Side::Left, 300, move(150), 350},
      {"right pane narrows to the right", Side::Right, 300, move(150), 250},
      {"never below 0", Side::Left, 300, move(-1000), 0},
      {"before the start width is measured", Side::Left, std::nullopt, move(150), 0},
      {"page x not finite", Side::Left, 300, move(std::numeric_limits<double>::infinity()), 300},
      {"page x missing", Side::Left, 300, nlohmann::json{{"type", "mousemove"}}, 300},
      {"page x not a number", Side::Left, 300, nlohmann::json{{"type", "mousemove"}, {"pageX", "x"}}, 300},
      {"a key", Side::Left, 300, nlohmann::json{{"type", "keydown"}, {"code", "KeyQ"}}, 300},
  };
  for (const auto& c : cases) {
    CellsFixture f;
    // The live width begins at the start width, or at 0 while that is still unmeasured.
    f.cells.panes.pane_drag.set(PaneDrag{c.side, 100, c.start_width, c.start_width.value_or(0)});
    f.cells.panes.resizing.set(true);
    // Counted beforehand, so that scripts from the fixture's own setup do not matter below.
    const auto scripts = f.h.page->scripts.size();
    f.in_window([&] { follow_pane_drag(f.cells.shared, f.cells.panes, c.message); });
    // None of these messages may end the drag, and the width below is read through this optional.
    ASSERT_TRUE(f.cells.panes.pane_drag.peek()) << c.what;
    EXPECT_EQ(f.cells.panes.pane_drag.peek()->width, c.width) << c.what;
    EXPECT_TRUE(f.cells.panes.resizing.peek()) << c.what;
    // An unmeasured start counts as 0, so that case is no move and must send no script.
    const bool moved = c.width != c.start_width.value_or(0);
    EXPECT_EQ(f.h.page->scripts.size(), scripts + (moved ? 1 : 0)) << c.what << ": the width goes to the page";
    if (moved) {
      EXPECT_EQ(f.h.page->scripts.back()->text, pane_width_script(c.side, c.width)) << c.what;
    }
    f.in_window([&] {
      // Releasing the button ends the drag in every case, also when no width was ever measured.
      follow_pane_drag(f.cells.shared, f.cells.panes, {{"type", "mouseup"}, {"button", 0}});
    });
    EXPECT_FALSE(f.cells.panes.pane_drag.peek()) << c.what;
    EXPECT_FALSE(f.cells.panes.resizing.peek()) << c.what;
  }
  // Whole widths are written without decimals and others keep theirs. The script does nothing when
  // the pane is not on the page.
  EXPECT_EQ(pane_width_script(Side::Right, 312.5),
            R"(const p = document.querySelector('[data-pane="right"]'); if (p) p.style.width = '312.5px';)");
  EXPECT_EQ(pane_width_script(Side::Left, 300),
            R"(const p = document.querySelector('[data-pane="left"]'); if (p) p.style.width = '300px';)");
}

TEST(WindowPreferences, FoldsAndPaneTogglesAreSavedOncePerChange) {
  // Declared before the fixture, so the folder outlives it; the preferences are read and written
  // below this path instead of the user's own.
  test_support::TempFolder config{"korvane-prefs"};
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  const auto file = config.path / "org.korvane.korvane" / "settings.kvn";
  CellsFixture f;
  save_folded(f.cells.shared, f.cells.panes);
  EXPECT_FALSE(std::filesystem::exists(file)) << "equal lists: nothing written";

  f.cells.panes.folded.set({"FOH", "Balcony"});
  save_folded(f.cells.shared, f.cells.panes);
  EXPECT_EQ(engine::settings::Settings::load().folded, (std::vector<std::string>{"FOH", "Balcony"}));
  // With the file gone, a needless second save would bring it back. Left in place, it would look
  // the same either way.
  std::filesystem::remove(file);
  save_folded(f.cells.shared, f.cells.panes);
  EXPECT_FALSE(std::filesystem::exists(file)) << "the same list again: nothing written";

  toggle_left_pane(f.cells.shared);
  toggle_right_pane(f.cells.shared);
  toggle_show_ir(f.cells.shared);
  const auto saved = engine::settings::Settings::load();
  EXPECT_FALSE(saved.left_pane) << "each flips from its default on";
  EXPECT_FALSE(saved.right_pane);
  EXPECT_FALSE(saved.show_ir);
  // The folded list was in the file removed above, so this equality also shows that a toggle
  // writes the whole preferences, not just its own field.
  EXPECT_EQ(f.cells.shared.prefs.peek(), saved);
}

}  // namespace
