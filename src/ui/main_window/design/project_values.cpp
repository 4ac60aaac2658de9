/*
 * Builds the snapshot of project names, strip and handles that one render works from. The current
 * source is settled first, its strip is looked up by that name, and the handles are computed from
 * that same strip, so the parts agree with each other.
 */
#include "src/ui/main_window/design/project_values.hpp"

#include <algorithm>
#include <utility>

#include "src/ui/main_window/design/eq_handles.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "src/ui/main_window/design/shown_strip.hpp"

namespace ui::main_window {

std::vector<std::string> position_names(const std::vector<engine::trace::Trace>& traces,
                                        const std::string& current) {
  // Traces at A, B, A with C current give A, B, C; with B current they give A, B.
  std::vector<std::string> names = engine::trace::positions(traces);
  // Until the engine's state has come there is no current position, and no row for one.
  if (!current.empty() && std::ranges::find(names, current) == names.end()) names.push_back(current);
  return names;
}

ProjectValues project_values(const SharedCells& shared_cells, const DesignCells& design_cells,
                             const ToolCells& tool_cells, const PaneCells& pane_cells) {
  std::string source = current_source(shared_cells, design_cells);
  engine::design::Source shown = shown_strip(shared_cells, design_cells, source);
  auto handles = eq_handles(shown, pane_cells.right_tab() == EQ_TAB, tool_cells.shaping_open());
  // The source, the strip and the handles are moved only here, after their last use above.
  return ProjectValues{position_names(shared_cells.engine.traces(), shared_cells.engine.position()),
                       shared_cells.engine.sources(), std::move(source), std::move(shown),
                       std::move(handles)};
}

}  // namespace ui::main_window
