#include "src/ui/main_window/design/shown_strip.hpp"

#include <utility>

#include "src/ui/main_window/design/selection.hpp"

namespace ui::main_window {

engine::design::Source shown_strip(const Cells& cells, const std::string& source) {
  engine::design::Source strip = strip_of(cells, source);
  const auto zone = cells.design.selected_zone();
  if (zone && *zone < strip.zones.size()) {
    std::swap(strip.bands, strip.zones[*zone].bands);
    std::swap(strip.peq, strip.zones[*zone].peq);
  }
  return strip;
}

}  // namespace ui::main_window
