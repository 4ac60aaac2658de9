#pragma once
// A small show for the window's keyboard tests: Main L (the low one) and Main R (the high one),
// measured at Position 1 in the open project "Gig", a crossover to search between them.
#include <string>
#include <utility>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/proto/to_ui.hpp"
#include "tests/ui/main_window/support/grid_trace.hpp"

namespace main_window_test {

// The show, with `projects` stored ("Gig" among them).
inline proto::State two_mains(std::vector<std::string> projects) {
  proto::State state;
  state.project.sources = {"Main L", "Main R"};
  auto low = engine::design::Source::make("Main L");
  low.lp.on = true;
  auto high = engine::design::Source::make("Main R");
  high.hp.on = true;
  state.project.design.sources = {low, high};
  state.project.traces = {grid_trace("Main L", "Position 1", 1).wire(), grid_trace("Main R", "Position 1", 2).wire()};
  state.project.position = "Position 1";
  state.file.name = "Gig";
  state.projects = std::move(projects);
  return state;
}

}  // namespace main_window_test
