#include "src/ui/main_window/design/trace_selection.hpp"

#include <algorithm>

namespace ui::main_window {

// Each effect writes only on change, which is what ends their triggering each other.
void keep_selected_trace_id(const SharedCells& shared_cells, const DesignCells& design_cells) {
  const auto& traces = shared_cells.engine.traces();
  const auto selected = design_cells.selected_trace();
  std::optional<std::uint32_t> wanted;
  if (selected && *selected < traces.size()) wanted = traces[*selected].id;
  design_cells.selected_trace_id.set_if_changed(wanted);
}

void keep_selected_trace(const SharedCells& shared_cells, const DesignCells& design_cells) {
  const auto& traces = shared_cells.engine.traces();
  const std::uint64_t count = traces.size();
  const std::uint64_t before = std::exchange(*design_cells.last_trace_count, count);
  std::optional<std::uint64_t> wanted;
  if (count > before && design_cells.select_new_trace()) {
    design_cells.select_new_trace.set(false);
    wanted = count - 1;
    // The flag's change runs this keeper again, possibly before the id keeper has caught up:
    // the id goes with the index, so that run finds the new trace instead of the old one.
    design_cells.selected_trace_id.set_if_changed(traces.back().id);
  } else if (const auto id = design_cells.selected_trace_id()) {
    const auto found =
        std::ranges::find_if(traces, [&](const engine::trace::Trace& t) { return t.id == *id && t.visible; });
    if (found != traces.end()) wanted = static_cast<std::uint64_t>(found - traces.begin());
  }
  design_cells.selected_trace.set_if_changed(wanted);
}

}  // namespace ui::main_window
