// Which source and zone the design tools work on, how their strip edits reach the engine, the
// selection keepers as the trace list changes, and the level lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design/trace_selection.hpp"
#include "src/ui/main_window/right_pane/config/display_settings.hpp"
#include "tests/ui/main_window/support/design_fixture.hpp"

namespace {

using namespace ui::main_window;
using engine::design::Source;
using main_window_test::DesignFixture;
using main_window_test::grid_trace;

// Fills the window's cells by hand, calls the design functions on them and reads back the cells
// and the commands sent. Strip edits go through a DesignFixture: connect gives it a project,
// in_window runs the edit, and sent_strips returns what was sent since it was last read, so the
// order of reads matters. The two trace keepers share the selected index, the selected id and the
// select-new flag; they run first as direct calls, then as effects. The level lock needs only the
// view cells, and the trace toggles are judged by their commands.
TEST(DesignSelection, CurrentSourceFollowsThePickOrFallsBackToTheFirst) {
  struct Case {
    std::vector<std::string> sources;
    std::string picked;
    std::string current;
  };
  // The pick counts only if it equals a listed source exactly; otherwise the first listed source
  // is current. With no sources the result is empty even though a pick is stored.
  const Case cases[] = {
      {{}, "", ""},
      {{}, "Main L", ""},
      {{"Main L", "Main R"}, "", "Main L"},
      {{"Main L", "Main R"}, "Main R", "Main R"},
      {{"Main L", "Main R"}, "main r", "Main L"},   // byte for byte
      {{"Main L", "Sub"}, "Main R", "Main L"},      // the picked source was deleted
  };
  for (const Case& c : cases) {
    main_window_test::CellsFixture f;
    f.cells.shared.engine.sources.set(c.sources);
    f.cells.design.design_source.set(c.picked);
    EXPECT_EQ(current_source(f.cells.shared, f.cells.design), c.current) << c.picked;
  }
}

TEST(DesignSelection, ThePickStartsAtTheFirstSourceOfTheMirror) {
  ui::link::Engine engine;
  // The list must be filled before fresh_cells runs, because the starting pick is taken from it
  // there. The order is the list's own: Sub comes first here, so Sub is picked, not Main L.
  engine.sources.set({"Sub", "Main L"});
  auto cells = fresh_cells(engine, engine::settings::Settings{});
  EXPECT_EQ(cells.design.design_source.peek(), "Sub");
  ui::link::Engine empty;
  EXPECT_EQ(fresh_cells(empty, engine::settings::Settings{}).design.design_source.peek(), "");
}

// Main L gets two zones that differ in both fields a zone edit can touch: the first has no bands
// and its PEQ on, the second one band and its PEQ off. An edit that lands in the wrong zone
// therefore shows up.
proto::Project two_strips() {
  proto::Project p;
  p.sources = {"Main L", "Main R"};
  p.design.sources = {Source::make("Main L"), Source::make("Main R")};
  p.design.sources[0].zones = {{.position = "Position 1", .bands = {}, .peq = true, .air = {}},
                               {.position = "Position 2", .bands = {{.hz = 250, .gain_db = -3}}, .peq = false, .air = {}}};
  return p;
}

TEST(DesignEdits, OnlyChangedStripsAreSentAndAZoneStandsInForTheBands) {
  DesignFixture f;
  f.connect(two_strips());
  // Taken by value before any edit, so the zone edit further down can be compared with the bands
  // as they were.
  const auto own_bands = f.cells.shared.engine.design.peek().sources[0].bands;

  // Whether a strip is sent depends on the strip differing after the callback, not on the callback
  // having run.
  f.in_window([&] { edit_current_strip(f.cells.shared, f.cells.design, [](Source&) {}); });
  EXPECT_TRUE(f.sent_strips().empty()) << "an edit that changes nothing sends nothing";

  f.in_window([&] { edit_current_strip(f.cells.shared, f.cells.design, [](Source& s) { s.gain_db = -2; }); });
  auto sent = f.sent_strips();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "Main L");
  EXPECT_EQ(f.cells.shared.engine.design.peek().sources[0].gain_db, -2) << "the window's copy shows it at once";

  // The index counts from 0 into the zones of the current strip, so 1 is Position 2.
  f.cells.design.selected_zone.set(1);
  const auto zone = current_zone(f.cells.shared, f.cells.design);
  ASSERT_TRUE(zone);
  EXPECT_EQ(zone->second, "Position 2");
  f.in_window([&] {
    // With a zone selected, the callback sees the zone's bands and peq in the strip's fields. The
    // push adds to the zone's single 250 Hz band, which makes two with 4000 Hz at index 1, and
    // both fields go back into the zone; every other field stays with the strip.
    edit_current_strip(f.cells.shared, f.cells.design, [](Source& s) {
      s.bands.push_back({.hz = 4000, .gain_db = 2});
      s.peq = true;
      s.delay_ms = 1;  // not a zone's field: the strip's own
    });
  });
  const Source& strip = f.cells.shared.engine.design.peek().sources[0];
  EXPECT_EQ(strip.bands, own_bands);
  ASSERT_EQ(strip.zones[1].bands.size(), 2u);
  EXPECT_EQ(strip.zones[1].bands[1].hz, 4000);
  EXPECT_TRUE(strip.zones[1].peq);
  EXPECT_EQ(strip.delay_ms, 1);
  // Zone and strip fields changed in one edit, yet one strip goes out, because zones travel inside
  // their strip. The count is 1 and not 2 since the earlier read already took the gain edit.
  EXPECT_EQ(f.sent_strips().size(), 1u);

  f.cells.design.selected_zone.set(2);  // past the zones: the strip's own bands
  EXPECT_FALSE(current_zone(f.cells.shared, f.cells.design));
  f.in_window(
      [&] { edit_current_strip(f.cells.shared, f.cells.design, [](Source& s) { s.bands.clear(); }); });
  EXPECT_TRUE(f.cells.shared.engine.design.peek().sources[0].bands.empty());
  EXPECT_EQ(f.cells.shared.engine.design.peek().sources[0].zones[1].bands.size(), 2u);
}

TEST(DesignEdits, NamedAndMissingStripsAndNoSource) {
  DesignFixture f;
  proto::Project p = two_strips();
  p.sources.push_back("Sub");  // no strip yet
  f.connect(p);
  // The zone is selected so that the named edit has one it could hit by mistake: edit_named_strip
  // works on the strip's own bands whatever the selection, and the zone keeps its one band.
  f.cells.design.selected_zone.set(1);
  f.in_window([&] { edit_named_strip(f.cells.shared, "Main L", [](Source& s) { s.bands.clear(); }); });
  EXPECT_TRUE(f.cells.shared.engine.design.peek().sources[0].bands.empty()) << "never a zone";
  EXPECT_EQ(f.cells.shared.engine.design.peek().sources[0].zones[1].bands.size(), 1u);

  // Reading a source that has no strip gives the default strip for that name; the edit below
  // starts from it and then appends the result.
  EXPECT_EQ(strip_of(f.cells.shared, "Sub"), Source::make("Sub"));
  f.in_window([&] { edit_named_strip(f.cells.shared, "Sub", [](Source& s) { s.gain_db = 3; }); });
  ASSERT_EQ(f.cells.shared.engine.design.peek().sources.size(), 3u) << "a missing strip is appended and sent";
  // The Main L edit has not been read yet, so the Sub strip is looked for at the end. This read
  // also empties the list, which leaves only the next two edits for the check that nothing was
  // sent.
  EXPECT_EQ(f.sent_strips().back().name, "Sub");

  f.in_window([&] { edit_named_strip(f.cells.shared, "", [](Source& s) { s.gain_db = 1; }); });
  // Sub was appended last, so pop_back removes that strip again.
  f.in_window([&] { edit_design(f.cells.shared, [](std::vector<Source>& all) { all.pop_back(); }); });
  EXPECT_TRUE(f.sent_strips().empty()) << "no name and removed strips send nothing";

  // Without sources there is no current name, so the edit must neither send nor append a nameless
  // strip.
  DesignFixture empty;
  empty.connect({});
  empty.in_window(
      [&] { edit_current_strip(empty.cells.shared, empty.cells.design, [](Source& s) { s.gain_db = 1; }); });
  EXPECT_TRUE(empty.sent_strips().empty());
  EXPECT_TRUE(empty.cells.shared.engine.design.peek().sources.empty());
}

TEST(DesignEdits, NotConnectedRefusesTheEditWithTheNoticeAndLeavesTheCopy) {
  DesignFixture f;
  f.connect(two_strips());
  // The link stops only after connect has filled the copy, so there is a strip whose gain could
  // change and the refusal can be seen to leave it at 0.
  f.link(ui::link::link_state::Stopped{});
  f.in_window([&] { edit_current_strip(f.cells.shared, f.cells.design, [](Source& s) { s.gain_db = -6; }); });
  EXPECT_TRUE(f.sent_strips().empty());
  EXPECT_EQ(f.cells.shared.engine.design.peek().sources[0].gain_db, 0);
  EXPECT_EQ(f.cells.shared.engine.notice.peek(),
            (ui::link::Notice{1, "not connected to the engine: try again once it is back"}));
}

TEST(TraceSelection, KeepsTheSameTraceAsTheListChanges) {
  using engine::trace::Trace;
  // The last argument is the trace's id. Ids from 10 up cannot be confused with list indexes,
  // which the selection uses.
  const Trace a = grid_trace("Main L", "Position 1", 10), b = grid_trace("Main R", "Position 1", 11),
              c = grid_trace("Main L", "Position 2", 12);
  Trace b_hidden = b;
  b_hidden.visible = false;
  struct Case {
    const char* what;
    std::vector<Trace> after;
    bool select_new;
    std::optional<std::uint64_t> selected;  // afterwards; b (index 1) is selected before
    bool flag_after;
  };
  // Every case starts from {a, b} with b selected. In {c, a, b} b has moved to index 2, in {b, c}
  // to 0. With the flag set, growth to {a, b, c} selects the newcomer at 2 and clears the flag,
  // while {b} is shorter, so b is kept and the flag goes on waiting.
  const Case cases[] = {
      {"a new trace while the flag is set becomes the selection", {a, b, c}, true, 2, false},
      {"a new trace without the flag keeps the same trace", {c, a, b}, false, 2, false},
      {"a trace before it deleted: same id, new index", {b, c}, false, 0, false},
      {"the selected trace deleted", {a, c}, false, std::nullopt, false},
      {"the selected trace hidden", {a, b_hidden}, false, std::nullopt, false},
      {"the flag stays while the list does not grow", {b}, true, 0, true},
  };
  for (const Case& k : cases) {
    DesignFixture f;
    f.cells.shared.engine.traces.set({a, b});
    // Lets the keeper see the two-trace list first, so the later list is a change from it.
    keep_selected_trace(f.cells.shared, f.cells.design);
    f.cells.design.selected_trace.set(1);
    keep_selected_trace_id(f.cells.shared, f.cells.design);
    EXPECT_EQ(f.cells.design.selected_trace_id.peek(), 11u);
    f.cells.design.select_new_trace.set(k.select_new);
    f.cells.shared.engine.traces.set(k.after);
    // The id stored before the change is what finds b again, so the index is put right first and
    // the id refreshed after. In {c, a, b} the old index 1 now holds a.
    keep_selected_trace(f.cells.shared, f.cells.design);
    keep_selected_trace_id(f.cells.shared, f.cells.design);
    EXPECT_EQ(f.cells.design.selected_trace.peek(), k.selected) << k.what;
    EXPECT_EQ(f.cells.design.select_new_trace.peek(), k.flag_after) << k.what;
  }
}

// The two keepers as the window runs them: effects, in the window's order, re-run by the
// runtime as their cells change.
struct Keepers {
  // The render function takes no arguments, so the test reaches the component's cells through this
  // pointer. It is set during render: read it only after settle, and only while that harness
  // lives.
  static inline Cells* cells = nullptr;
  static vdom::Node render() {
    Cells& c = vdom::use_hook<Cells>(
        [] { return fresh_cells(main_window_test::fresh_engine(), engine::settings::Settings{}); });
    cells = &c;
    // The id keeper is registered first here, the reverse of the direct calls in the test above,
    // so the result must not depend on that call order.
    vdom::use_effect([&c] { keep_selected_trace_id(c.shared, c.design); });
    vdom::use_effect([&c] { keep_selected_trace(c.shared, c.design); });
    return vdom::el("div");
  }
};

TEST(TraceSelection, TheTraceAStoredCaptureBringsStaysSelectedAsTheEffectsSettle) {
  const auto a = grid_trace("Main L", "Position 1", 10), b = grid_trace("Main R", "Position 1", 11);
  // A new trace must win both over an empty selection and over a selected a; either way b ends up
  // at index 1 with id 11.
  for (const bool selected_before : {false, true}) {
    vdom::TestHarness h{vdom::component(Keepers::render)};
    h.settle();
    Cells& cells = *Keepers::cells;
    cells.shared.engine.traces.set({a});
    h.settle();
    if (selected_before) cells.design.selected_trace.set(0);
    h.settle();
    cells.design.select_new_trace.set(true);
    h.settle();
    // The flag is already set at this point and has to survive a change that brings no trace.
    cells.shared.engine.sources.set({"Main L", "Main R"});  // a capture into a new source adds it first
    h.settle();
    cells.shared.engine.traces.set({a, b});
    h.settle();
    EXPECT_EQ(cells.design.selected_trace.peek(), std::optional<std::uint64_t>(1)) << selected_before;
    EXPECT_EQ(cells.design.selected_trace_id.peek(), std::optional<std::uint32_t>(11)) << selected_before;
    EXPECT_FALSE(cells.design.select_new_trace.peek());
  }
}

TEST(LevelLock, LocksThePlotLevelAndTakesAnOffsetOnlyWhileLocked) {
  DesignFixture f;
  f.cells.view.plot_level.set(-23.5f);
  set_level_offset(f.cells.view, 3);
  EXPECT_FALSE(f.cells.view.level_lock.peek()) << "no lock: the offset changes nothing";
  toggle_level_lock(f.cells.view);
  // Locking takes the plot level of that moment and starts with offset 0.
  EXPECT_EQ(f.cells.view.level_lock.peek(), LevelLock(-23.5f, 0.0f));
  set_level_offset(f.cells.view, 2.5);
  // An offset that is not a number is dropped, so 2.5 stays.
  set_level_offset(f.cells.view, std::nan(""));
  EXPECT_EQ(f.cells.view.level_lock.peek(), LevelLock(-23.5f, 2.5f));
  toggle_level_lock(f.cells.view);
  EXPECT_FALSE(f.cells.view.level_lock.peek());
}

TEST(DesignSelection, TraceTogglesSendThatTracesFlagInvertedWhileConnected) {
  main_window_test::CellsFixture f;
  engine::trace::Trace shown, hidden;
  shown.id = 4;
  hidden.id = 9;
  hidden.visible = false;
  hidden.used = false;
  f.cells.shared.engine.traces.set({shown, hidden});
  f.link(ui::link::link_state::Connected{1});
  // Toggles take a list index, but the command carries the trace's id: index 0 sends id 4, index 1
  // sends id 9. The value sent is the opposite of the flag in the list.
  ui::main_window::toggle_trace_visible(f.cells.shared, 0);
  ui::main_window::toggle_trace_visible(f.cells.shared, 1);
  ui::main_window::toggle_trace_used(f.cells.shared, 0);
  ui::main_window::toggle_trace_used(f.cells.shared, 1);
  ui::main_window::toggle_trace_used(f.cells.shared, 2);  // past the list
  const auto set = [](std::uint32_t id, proto::TraceSet s) {
    return proto::Command(proto::command::Edit{proto::edits::Trace{id, std::move(s)}});
  };
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{set(4, proto::trace_set::Visible{false}),
                                                       set(9, proto::trace_set::Visible{true}),
                                                       set(4, proto::trace_set::Used{false}),
                                                       set(9, proto::trace_set::Used{true})}));
  EXPECT_TRUE(f.cells.shared.engine.traces.peek()[0].visible) << "the engine's answer changes the list";
  // The commands so far were read above, so anything found after this toggle would have been sent
  // without a connection.
  f.link(ui::link::link_state::Connecting{});
  ui::main_window::toggle_trace_visible(f.cells.shared, 0);
  EXPECT_TRUE(f.commands().empty());
}

}  // namespace
