#pragma once
// The EQ tab's Fit card: the fit of the current source to the target over its seats, and what it may move.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared-ui/src/components/dropdown.hpp"
#include "src/engine/design/source.hpp"
#include "src/engine/eqfit/fit.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/pane_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/core/tool_cells.hpp"
#include "src/ui/main_window/core/view_cells.hpp"
#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

struct FitCardProps {
  bool can_fit = false;
  std::vector<std::string> zone_positions;  // of the shown strip's zones, in order
  std::optional<std::uint64_t> zone;        // the zone being fitted; none for the shared bands
  engine::eqfit::FitWhat what;
  float boost_db = 0;
  float reflect_trust = 0;
  bool reflect_shown = false;
  Click on_fit, on_reset, on_gains, on_knees, on_bands, on_reflect_shown;
  shared_ui::components::dropdown::ChangeCallback on_zone;
  vdom::Callback<void(double)> on_boost, on_reflect_trust;
};

FitCardProps fit_card_props(const SharedCells& shared_cells, const ViewCells& view_cells,
                            const DesignCells& design_cells, const ToolCells& tool_cells,
                            const PaneCells& pane_cells, const engine::design::Source& shown);
vdom::Node fit_card(const FitCardProps& p);

}  // namespace ui::main_window
