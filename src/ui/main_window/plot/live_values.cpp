/*
 * Gathers what one render needs from the live views, the traces and the settings into a single
 * value. The fields that depend on the copied live view are filled in after it, so they agree with
 * that same copy.
 */
#include "src/ui/main_window/plot/live_values.hpp"

#include "src/ui/main_window/design_views/position.hpp"

namespace ui::main_window {

namespace {
constexpr float DEFAULT_RATE = 48000;
}

LiveValues live_values(const SharedCells& shared_cells, const ViewCells& view_cells,
                       const DesignCells& design_cells) {
  LiveValues v{.live_view = view_cells.live(),
               .live_rate = 0,
               .meter_view = view_cells.meter(),
               .traces_here = at_position(shared_cells.engine.traces(), shared_cells.engine.position()),
               .skip_selected_trace = false,
               .spectrum_unit = {}};
  // A sample rate of 0 would otherwise reach code that divides by or scales with it.
  v.live_rate = v.live_view.sample_rate ? float(v.live_view.sample_rate) : DEFAULT_RATE;
  // The selected trace is the main curve only when neither a running measurement nor the
  // prediction takes that place.
  v.skip_selected_trace = !v.live_view.running && !design_cells.predicted();
  v.spectrum_unit = shared_cells.engine.settings.get(&engine::settings::EngineSettings::spl_offset_db) == 0
                        ? UNIT_DBFS
                        : UNIT_SPL;
  return v;
}

}  // namespace ui::main_window
