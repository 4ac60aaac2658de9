#pragma once
// The EQ tab's Export card: the strips written out to processors and consoles, and the routes already sent.
#include <string>

#include "src/engine/design/route.hpp"
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

// "bus 1 ←: EQ HP LP"; a zone's route puts " {position}" after the arrow and may name its zone parts.
std::string route_label(const engine::design::Route& route);

vdom::Node export_card(const SharedCells& shared_cells, const DesignCells& design_cells,
                       const DialogCells& dialog_cells, const engine::design::Source& shown);

}  // namespace ui::main_window
