#pragma once
// The EQ tab's Export card: the strips written out to processors and consoles, and the routes already sent.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/engine/design/parts.hpp"
#include "src/engine/design/route.hpp"
#include "src/engine/design/source.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/dialog_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

struct ExportCardProps {
  bool no_sources = true;
  engine::design::Parts parts;  // what a Wing send carries
  bool has_zones = false;       // the shown strip's
  std::vector<engine::design::Route> routes;  // the shown strip's
  bool any_routes = false;                    // of any strip
  Click on_text, on_galileo, on_wing, on_send_all;
  std::function<void(bool engine::design::Parts::*)> on_part;
  std::function<void(std::uint64_t)> on_forget;  // by the route's index in the shown strip
};

// "bus 1 ←: EQ HP LP"; a zone's route puts " {position}" after the arrow and may name its zone parts.
std::string route_label(const engine::design::Route& route);

ExportCardProps export_card_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                                  const DialogCells& dialog_cells, const engine::design::Source& shown);
vdom::Node export_card(const ExportCardProps& p);

}  // namespace ui::main_window
