#pragma once
// A connected mirror holding a small project: traces on the display grid at chosen positions,
// the strips given, and the project edits the window sends.
#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/engine/trace/trace.hpp"
#include "tests/ui/main_window/cells_fixture.hpp"

namespace main_window_test {

// A flat trace at `db` on the grid, arriving `delay_ms` late, with full confidence.
inline engine::trace::Trace grid_trace(std::string source, std::string position, std::uint32_t id, float db = 0,
                                       std::uint32_t fs = 48000, float delay_ms = 0) {
  std::array<engine::tf::GridValue, engine::tf::GRID_POINTS> bins{};
  const auto& f = engine::tf::point_freq();
  for (std::size_t i = 0; i < bins.size(); ++i)
    bins[i] = {std::polar(std::pow(10.0f, db / 20), float(-2 * M_PI * f[i] * delay_ms / 1000)), 1};
  auto t = engine::trace::Trace::make(source + " @ " + position, fs, 0, bins, 0.5f);
  t.source = std::move(source);
  t.position = std::move(position);
  t.id = id;
  return t;
}

struct DesignFixture : CellsFixture {
  // Connects the mirror to `project`, as the first State of a session does.
  void connect(proto::Project project) {
    link(ui::link::link_state::Connected{});
    if (!cells.engine.state) cells.engine.state = std::make_shared<std::optional<proto::State>>();
    proto::State state;
    state.project = std::move(project);
    cells.engine.apply_state(std::move(state));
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
