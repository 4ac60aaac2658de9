/*
 * Turns the Predicted view on or off and gives out one source's trace run through the design. The
 * two trace readers differ only in the last argument of processed_at, which decides whether the
 * filters count. They read the design by a subscribing call but peek at the traces and the
 * position, so a change of those two alone does not rerun a reader.
 */
#include "src/ui/main_window/design/predicted.hpp"

#include <algorithm>

#include "src/ui/main_window/design_views/predicted_view.hpp"
#include "src/ui/main_window/design/selection.hpp"

namespace ui::main_window {

void set_predicted(const SharedCells& shared_cells, const ViewCells& view_cells,
                   const DesignCells& design_cells, const ToolCells& tool_cells, const PaneCells& pane_cells,
                   bool on) {
  // Switching off comes before the run check, so the view can be left even during a run.
  if (!on) return design_cells.predicted.set(false);
  if (view_cells.live.peek().running) return;
  design_cells.predicted.set(true);
  design_cells.selected_trace.set(std::nullopt);
  const auto& position = shared_cells.engine.position.peek();
  const bool eq_tab = pane_cells.right_tab.peek() == EQ_TAB;
  const std::string source = eq_tab ? current_source(shared_cells, design_cells) : std::string();
  // The source counts only on the EQ tab: with one used trace here, of source B, while A is
  // current, this is false there and true on the other tabs.
  const bool any = std::ranges::any_of(shared_cells.engine.traces.peek(), [&](const engine::trace::Trace& t) {
    return t.used && t.position == position && (!eq_tab || t.source == source);
  });
  if (!any && !tool_cells.align_session.peek()) shared_cells.note.set(std::string(PREDICTED_EMPTY_NOTE));
}

std::optional<engine::trace::Trace> processed_trace(const SharedCells& shared_cells,
                                                    const std::string& name) {
  return processed_at(shared_cells.engine.traces.peek(), shared_cells.engine.design(),
                      shared_cells.engine.position.peek(), name, true);
}

std::optional<engine::trace::Trace> processed_trace_without_filters(const SharedCells& shared_cells,
                                                                    const std::string& name) {
  return processed_at(shared_cells.engine.traces.peek(), shared_cells.engine.design(),
                      shared_cells.engine.position.peek(), name, false);
}

}  // namespace ui::main_window
