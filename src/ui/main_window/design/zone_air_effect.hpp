#pragma once
// The zones' air effect: each zone with air on gets the band that gives back what the air
// absorbs over its throw, searched on the blocking pool and sent to the engine as a strip edit.
#include "src/engine/design/design.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/design_views/zone_air.hpp"
#include "vdom/task.hpp"

namespace ui::main_window {

// Starts a search for the zones whose inputs changed since their band was found; while one is
// out, only notes that another run is wanted.
void zone_air(const SharedCells& shared_cells, const DesignCells& design_cells);

// One search: the bands land only while the mirror's design is still `design`, the one the jobs
// were found in; then the effect runs again when it was asked to meanwhile.
vdom::Task<void> search_air_bands(SharedCells shared_cells, DesignCells design_cells,
                                  engine::design::Design design, AirWork work);

}  // namespace ui::main_window
