/*
 * Keeps the air band of zones in step with their throw, the temperature, the humidity and the
 * strength, computing only what the cache lacks. stale_air_zones lists the jobs, air_bands
 * computes them without touching the design or the cache, store_air_bands fills the cache and
 * returns the bands that differ, and apply_air_changes writes those into a design. Jobs and
 * changes name a zone by its indices, which are checked again before a zone is read or written.
 */
#include "src/ui/main_window/design_views/zone_air.hpp"

#include <algorithm>
#include <cmath>

#include "src/engine/wire/delay_ms.hpp"
#include "src/ui/main_window/design_views/air_band.hpp"

namespace ui::main_window {

float zone_throw(const engine::design::Air& air, std::string_view strip_name, std::string_view position,
                 std::span<const engine::trace::Trace> traces, float latency_ms, float sound_speed) {
  float distance = 0.0f;
  if (air.distance_m) {
    distance = *air.distance_m;
  } else {
    const auto it = std::find_if(traces.begin(), traces.end(), [&](const engine::trace::Trace& t) {
      return t.position == position && t.source == strip_name && t.used;
    });
    if (it != traces.end()) {
      const float ms = engine::wire::samples_to_ms(it->delay_samples, it->fs);
      // The speed is in metres per millisecond: a 12 ms delay less 2 ms of latency at 0.343 gives
      // 3.43 m. A delay shorter than the latency counts as 0 m.
      distance = std::max(ms - latency_ms, 0.0f) * sound_speed;
    }
  }
  // std::max hands on a NaN given as its first argument, and a manual distance may be one too. NaN
  // never equals itself, so left in the inputs it would make the zone stale on every run.
  return std::isnan(distance) ? 0.0f : distance;
}

AirWork stale_air_zones(const engine::design::Design& design, std::span<const engine::trace::Trace> traces,
                        const engine::settings::EngineSettings& settings, const AirBandCache& cache) {
  AirWork work{air_absorption(settings.temperature_c, settings.humidity_pct), {}};
  const float speed = sound_speed_m_per_ms(settings.temperature_c);
  for (std::size_t s = 0; s < design.sources.size(); ++s) {
    const auto& strip = design.sources[s];
    for (std::size_t z = 0; z < strip.zones.size(); ++z) {
      const auto& zone = strip.zones[z];
      if (!zone.air.on) continue;
      const AirInputs inputs{settings.temperature_c, settings.humidity_pct,
                             zone_throw(zone.air, strip.name, zone.position, traces, settings.latency_ms, speed),
                             zone.air.strength_pct, strip.shelves ? 1.0f : 0.0f};
      const auto hit = cache.find({strip.name, z});
      // Both must match: equal inputs alone would miss a zone whose band was changed after it was
      // cached.
      if (hit != cache.end() && hit->second.inputs == inputs && hit->second.band == zone.air.band) continue;
      work.jobs.push_back({s, z, inputs});
    }
  }
  return work;
}

engine::eqfit::Band air_band(const AirAbsorption& absorption, const AirInputs& inputs) {
  const auto targets = air_targets(absorption, inputs.throw_m, inputs.strength_pct);
  return fit_air_band(targets, inputs.shelves != 0.0f);
}

std::vector<AirChange> store_air_bands(const engine::design::Design& design, std::span<const AirJob> jobs,
                                       std::span<const engine::eqfit::Band> bands, AirBandCache& cache) {
  std::vector<AirChange> changes;
  for (std::size_t j = 0; j < jobs.size() && j < bands.size(); ++j) {
    const auto& job = jobs[j];
    if (job.strip >= design.sources.size()) continue;
    const auto& strip = design.sources[job.strip];
    // Cached even when the zone already has this band, or the next scan would list the zone again.
    cache[{strip.name, job.zone}] = {job.inputs, bands[j]};
    if (job.zone < strip.zones.size() && strip.zones[job.zone].air.band != bands[j])
      changes.push_back({job.strip, job.zone, bands[j]});
  }
  return changes;
}

void apply_air_changes(engine::design::Design& design, std::span<const AirChange> changes) {
  for (const auto& c : changes)
    if (c.strip < design.sources.size() && c.zone < design.sources[c.strip].zones.size())
      design.sources[c.strip].zones[c.zone].air.band = c.band;
}

engine::eqfit::Band as_kept(const engine::eqfit::Band& band) {
  engine::design::Source probe;
  // A throwaway strip lends its sanitize to the band, so the engine's ranges are not repeated
  // here.
  probe.zones.emplace_back().air.band = band;
  probe.sanitize();
  return probe.zones.front().air.band;
}

std::vector<engine::eqfit::Band> air_bands(const AirWork& work) {
  std::vector<engine::eqfit::Band> bands;
  bands.reserve(work.jobs.size());
  for (const auto& job : work.jobs) bands.push_back(as_kept(air_band(work.absorption, job.inputs)));
  return bands;
}

}  // namespace ui::main_window
