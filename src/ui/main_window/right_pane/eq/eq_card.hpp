#pragma once
// The EQ tab's EQ card: the parametric bands of the shown strip.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "shared-ui/src/components/dropdown.hpp"
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

struct EqCardProps {
  bool selected = false;  // the chosen card of the EQ and Shaping pair
  bool peq = true;
  bool shelves = true;
  engine::design::QConv q_as = engine::design::QConv::Rbj;
  std::vector<engine::eqfit::Band> bands;
  Click on_peq, on_reset, on_shelves, on_select;
  vdom::Callback<void(double)> on_band_count;
  shared_ui::components::dropdown::ChangeCallback on_q_as;
  // Band `i`'s controls; an index past the strip's bands changes nothing.
  std::function<void(std::size_t)> on_band_on;
  std::function<void(std::size_t, const std::string&)> on_band_kind;
  std::function<void(std::size_t, double)> on_band_hz, on_band_gain, on_band_q;
};

EqCardProps eq_card_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                          const ToolCells& tool_cells, const engine::design::Source& shown);
vdom::Node eq_card(const EqCardProps& p);

}  // namespace ui::main_window
