/*
 * Builds the rows as copies of the strip's zones in their order. Each throw comes from zone_throw,
 * which the air bands use too, so the metres shown match those computed with for the same traces
 * and settings.
 */
#include "src/ui/main_window/design_views/zone_rows.hpp"

#include "src/ui/main_window/design_views/air_absorption.hpp"
#include "src/ui/main_window/design_views/zone_air.hpp"

namespace ui::main_window {

std::vector<ZoneRow> zone_rows(const engine::design::Source& shown, std::span<const engine::trace::Trace> traces,
                               const engine::settings::EngineSettings& settings) {
  const float speed = sound_speed_m_per_ms(settings.temperature_c);
  std::vector<ZoneRow> rows;
  rows.reserve(shown.zones.size());
  for (std::uint64_t i = 0; i < shown.zones.size(); ++i) {
    const auto& zone = shown.zones[i];
    rows.push_back({zone.position, zone.bands, zone.air, zone.peq, i,
                    zone_throw(zone.air, shown.name, zone.position, traces, settings.latency_ms, speed)});
  }
  return rows;
}

}  // namespace ui::main_window
