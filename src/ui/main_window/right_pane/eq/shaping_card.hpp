#pragma once
// The EQ tab's Shaping card: the processor's broad shaping of the current strip.
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node shaping_card(const SharedCells& shared_cells, const DesignCells& design_cells,
                        const ToolCells& tool_cells, const engine::design::Source& shown);

}  // namespace ui::main_window
