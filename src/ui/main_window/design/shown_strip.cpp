/*
 * Prepares a copy of a strip for display, making the same bands and peq trade that
 * edit_current_strip makes for an edit.
 */
#include "src/ui/main_window/design/shown_strip.hpp"

#include <utility>

#include "src/ui/main_window/design/selection.hpp"

namespace ui::main_window {

engine::design::Source shown_strip(const SharedCells& shared_cells, const DesignCells& design_cells,
                                   const std::string& source) {
  engine::design::Source strip = strip_of(shared_cells, source);
  const auto zone = design_cells.selected_zone();
  // A selected index past the zones leaves the strip's own bands showing.
  if (zone && *zone < strip.zones.size()) {
    std::swap(strip.bands, strip.zones[*zone].bands);
    std::swap(strip.peq, strip.zones[*zone].peq);
  }
  return strip;
}

}  // namespace ui::main_window
