#pragma once
// The window's own image of a stored project (an SVG among the shared icons).
#include "shared-ui/src/asset.hpp"

namespace ui::main_window {

extern const shared_ui::Asset PROJECT_ICON;

}  // namespace ui::main_window
