#pragma once
// The main window: one component that creates every cell in a fixed order, then returns the
// root element whose slots hold the areas.
#include "vdom/node.hpp"

namespace ui::main_window {

vdom::Node main_window();

}  // namespace ui::main_window
