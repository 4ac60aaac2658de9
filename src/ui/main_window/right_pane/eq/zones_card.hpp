#pragma once
// The EQ tab's Zones card: the zones of the current strip with their air correction.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/ui/main_window/card_kit/card_buttons.hpp"
#include "src/ui/main_window/core/design_cells.hpp"
#include "src/ui/main_window/core/shared_cells.hpp"
#include "src/ui/main_window/design_views/zone_rows.hpp"
#include "vdom/callback.hpp"
#include "vdom/node.hpp"

namespace ui::main_window {

struct ZonesCardProps {
  std::vector<ZoneRow> zones;
  std::vector<std::string> positions;  // every position a trace was taken at
  float split_hz = 1000;
  float temperature_c = 20;
  float humidity_pct = 50;
  engine::design::QConv q_as = engine::design::QConv::Rbj;
  bool no_sources = true;
  Click on_from_positions;
  vdom::Callback<void(double)> on_split, on_temperature, on_humidity;
  // Zone `zone`'s controls, by its index in the strip's zones.
  std::function<void(std::uint64_t, const std::string&)> on_position;
  std::function<void(std::uint64_t)> on_remove, on_air, on_auto_throw;
  std::function<void(std::uint64_t, double)> on_strength, on_throw;
};

ZonesCardProps zones_card_props(const SharedCells& shared_cells, const DesignCells& design_cells,
                                const engine::design::Source& shown);
vdom::Node zones_card(const ZonesCardProps& p);

}  // namespace ui::main_window
