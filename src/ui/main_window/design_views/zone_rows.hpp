#pragma once
// The Zones card's rows: each zone of the shown strip with the throw it shows.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "src/engine/design/source.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/trace/trace.hpp"

namespace ui::main_window {

struct ZoneRow {
  std::string position;
  std::vector<engine::eqfit::Band> bands;
  engine::design::Air air;
  bool peq = true;
  std::uint64_t index = 0;  // in the strip's zones
  float throw_m = 0.0f;     // set by hand, else measured from the used trace, else 0

  friend bool operator==(const ZoneRow&, const ZoneRow&) = default;
};

// One row per zone of `shown` (the current source's strip), in order.
std::vector<ZoneRow> zone_rows(const engine::design::Source& shown, std::span<const engine::trace::Trace> traces,
                               const engine::settings::EngineSettings& settings);

}  // namespace ui::main_window
