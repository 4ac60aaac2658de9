#pragma once
// The EQ tab's Shaping card: the processor's broad shaping of the current strip.
#include <cstddef>
#include <functional>
#include <string>

#include "shared-ui/src/components/dropdown.hpp"
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

struct ShapingCardProps {
  engine::eqfit::Shaping shaping;
  bool selected = false;  // the chosen card of the EQ and Shaping pair
  Click on_on, on_reset, on_select;
  shared_ui::components::dropdown::ChangeCallback on_model;
  // Band `band`'s controls.
  std::function<void(std::size_t, double)> on_gain, on_knee;
  std::function<void(std::size_t, const std::string&)> on_slope;
};

ShapingCardProps shaping_card_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                                    const ToolCells& tool_cells, const engine::design::Source& shown);
vdom::Node shaping_card(const ShapingCardProps& p);

}  // namespace ui::main_window
