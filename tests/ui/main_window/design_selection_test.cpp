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
  EXPECT_EQ(ui::main_window::fresh_cells(ui::link::Engine{}, engine::settings::Settings{}).design_source.peek(), "");
}

}  // namespace
