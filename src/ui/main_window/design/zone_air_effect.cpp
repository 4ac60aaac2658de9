/*
 * Keeps the zones' air bands up to date through a loop of effect, background search and strip
 * edit. The two functions share the state in air_band_cache: one flag says a search is out, the
 * other that something changed meanwhile. The effect comes to rest when no zone is stale.
 */
#include "src/ui/main_window/design/zone_air_effect.hpp"

#include <utility>
#include <vector>

#include "src/ui/main_window/design/selection.hpp"
#include "vdom/async.hpp"
#include "vdom/runtime.hpp"

namespace ui::main_window {

void zone_air(const SharedCells& shared_cells, const DesignCells& design_cells) {
  // All three reads come before the early return, so the effect stays subscribed to them even
  // while a search is out.
  const auto& settings = shared_cells.engine.settings.read();
  const auto& traces = shared_cells.engine.traces();
  const auto& design = shared_cells.engine.design();
  AirBandState& state = *design_cells.air_band_cache;
  if (state.searching) {
    state.again = true;
    return;
  }
  AirWork work = stale_air_zones(design, traces, settings, state.cache);
  if (work.jobs.empty()) return;
  // Set before the spawn, since the search clears it when it ends.
  state.searching = true;
  vdom::spawn(search_air_bands(shared_cells, design_cells, design, std::move(work)));
}

vdom::Task<void> search_air_bands(SharedCells shared_cells, DesignCells design_cells,
                                  engine::design::Design design, AirWork work) {
  auto searching = vdom::blocking([work] { return air_bands(work); });  // named: g++ 12 loses awaited temporaries
  const std::vector<engine::eqfit::Band> bands = co_await std::move(searching);
  AirBandState& state = *design_cells.air_band_cache;
  // Cleared before the edit below, so that an effect run set off by it can start a new search.
  state.searching = false;
  if (shared_cells.engine.design.peek() == design) {
    const auto changes = store_air_bands(design, work.jobs, bands, state.cache);
    // Nobody asked for these edits, so an engine gone meanwhile is no news for the user.
    if (!changes.empty() && ui::link::connected())
      edit_design(shared_cells, [&](std::vector<engine::design::Source>& strips) {
        engine::design::Design edited{std::move(strips)};
        apply_air_changes(edited, changes);
        strips = std::move(edited.sources);
      });
  } else {
    state.again = true;  // found for a design that is gone
  }
  // The request is cleared before the rerun, so a wish noted during that run is not lost.
  if (std::exchange(state.again, false)) zone_air(shared_cells, design_cells);
}

}  // namespace ui::main_window
