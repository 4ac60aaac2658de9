#pragma once
// The window's overlays stack in the order their keys take precedence: a message dialog over a
// name prompt over the delay search. Only the top one takes the pointer, the focus and the
// screen reader; those under it are inert until it closes. Opening one hides the hover hint and
// closes the open list and menus, which would otherwise stay drawn over it.
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/html.hpp"

namespace ui::main_window {

enum class Overlay { None, Finding, Prompt, Dialog };

// The top overlay open now.
Overlay top_overlay(const SharedCells& shared_cells, const DialogCells& dialog_cells);

// `overlay` in a layer of its own, inert while an overlay above it is open.
vdom::Node overlay_layer(vdom::Node overlay, bool covered);

// Call on every render of the root, in the same hook position: hides the hint and closes the
// open list and menus whenever another overlay comes on top, or a menu or list opens.
void use_overlay_cover(const SharedCells& shared_cells, const DialogCells& dialog_cells,
                       const PaneCells& pane_cells);

}  // namespace ui::main_window
