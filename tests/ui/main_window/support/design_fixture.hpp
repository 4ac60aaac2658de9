#pragma once
// A connected mirror holding a small project: traces on the display grid at chosen positions,
// the strips given, and the project edits the window sends.
#include <vector>

#include "tests/ui/main_window/support/cells_fixture.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"

namespace main_window_test {

struct DesignFixture : CellsFixture {
  // Connects the mirror to `project`, as the first State of a session does.
  void connect(proto::Project project) {
    link(ui::link::link_state::Connected{});
    if (!cells.shared.engine.state) cells.shared.engine.state = std::make_shared<std::optional<proto::State>>();
    proto::State state;
    state.project = std::move(project);
    cells.shared.engine.apply_state(std::move(state));
  }
  // The strips the window sent, in order.
  std::vector<engine::design::Source> sent_strips() {
    std::vector<engine::design::Source> out;
    for (auto& c : commands())
      if (auto* e = std::get_if<proto::command::Edit>(&c))
        if (auto* s = std::get_if<proto::edits::Source>(&e->edit)) out.push_back(s->strip);
    return out;
  }
};

}  // namespace main_window_test
