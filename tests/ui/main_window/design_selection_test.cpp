// Which source the design tools work on, as the project's sources change under a pick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ui/main_window/design/selection.hpp"
#include "tests/ui/main_window/cells_fixture.hpp"

namespace {

TEST(DesignSelection, CurrentSourceFollowsThePickOrFallsBackToTheFirst) {
  struct Case {
    std::vector<std::string> sources;
    std::string picked;
    std::string current;
  };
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
    f.cells.engine.sources.set(c.sources);
    f.cells.design_source.set(c.picked);
    EXPECT_EQ(ui::main_window::current_source(f.cells), c.current) << c.picked;
  }
}

TEST(DesignSelection, ThePickStartsAtTheFirstSourceOfTheMirror) {
  ui::link::Engine engine;
  engine.sources.set({"Sub", "Main L"});
  auto cells = ui::main_window::fresh_cells(engine, engine::settings::Settings{});
  EXPECT_EQ(cells.design_source.peek(), "Sub");
  const ui::link::Engine empty;
  EXPECT_EQ(ui::main_window::fresh_cells(empty, engine::settings::Settings{}).design_source.peek(), "");
}

TEST(DesignSelection, TraceTogglesSendThatTracesFlagInvertedWhileConnected) {
  main_window_test::CellsFixture f;
  engine::trace::Trace shown, hidden;
  shown.id = 4;
  hidden.id = 9;
  hidden.visible = false;
  hidden.used = false;
  f.cells.engine.traces.set({shown, hidden});
  f.link(ui::link::link_state::Connected{1});
  ui::main_window::toggle_trace_visible(f.cells, 0);
  ui::main_window::toggle_trace_visible(f.cells, 1);
  ui::main_window::toggle_trace_used(f.cells, 0);
  ui::main_window::toggle_trace_used(f.cells, 1);
  ui::main_window::toggle_trace_used(f.cells, 2);  // past the list
  const auto set = [](std::uint32_t id, proto::TraceSet s) {
    return proto::Command(proto::command::Edit{proto::edits::Trace{id, std::move(s)}});
  };
  EXPECT_EQ(f.commands(), (std::vector<proto::Command>{set(4, proto::trace_set::Visible{false}),
                                                       set(9, proto::trace_set::Visible{true}),
                                                       set(4, proto::trace_set::Used{false}),
                                                       set(9, proto::trace_set::Used{true})}));
  EXPECT_TRUE(f.cells.engine.traces.peek()[0].visible) << "the engine's answer changes the list";
  f.link(ui::link::link_state::Connecting{});
  ui::main_window::toggle_trace_visible(f.cells, 0);
  EXPECT_TRUE(f.commands().empty());
}

}  // namespace
