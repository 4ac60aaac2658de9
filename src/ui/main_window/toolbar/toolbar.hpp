#pragma once
// The toolbar over the plots: view buttons on the left, the measurement's transport in the
// middle, Predicted and the config pane on the right; and the plot's view menu below it.
#include "src/ui/main_window/plot/live_values.hpp"
#include "src/ui/main_window/core/render_values.hpp"
#include "src/ui/main_window/core/cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node toolbar_left(const Cells& cells, const RenderValues& v);
vdom::Node transport(const Cells& cells, const RenderValues& v, const LiveValues& lv);
vdom::Node toolbar_right(const Cells& cells, const RenderValues& v, const LiveValues& lv);
vdom::Node view_menu(const Cells& cells, const RenderValues& v);

}  // namespace ui::main_window
