#pragma once
// The EQ tab's Zones card: the zones of the current strip with their air correction.
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node zones_card(const SharedCells& shared_cells, const DesignCells& design_cells,
                      const engine::design::Source& shown);

}  // namespace ui::main_window
