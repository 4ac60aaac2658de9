#include "src/ui/main_window/plot/live_values.hpp"

#include "src/ui/main_window/design_views/position.hpp"

namespace ui::main_window {

namespace {
constexpr float DEFAULT_RATE = 48000;
}

LiveValues live_values(const Cells& cells) {
  LiveValues v{.live_view = cells.view.live(),
               .live_rate = 0,
               .meter_view = cells.view.meter(),
               .traces_here = at_position(cells.shared.engine.traces(), cells.shared.engine.position()),
               .skip_selected_trace = false,
               .spectrum_unit = {}};
  v.live_rate = v.live_view.sample_rate ? float(v.live_view.sample_rate) : DEFAULT_RATE;
  v.skip_selected_trace = !v.live_view.running && !cells.design.predicted();
  v.spectrum_unit =
      cells.shared.engine.settings.get(&engine::settings::EngineSettings::spl_offset_db) == 0 ? UNIT_DBFS : UNIT_SPL;
  return v;
}

}  // namespace ui::main_window
