#pragma once
// The air band of every zone with air on: which zones need their band computed again, the
// computation (heavy: for the blocking pool), and the bands that changed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/engine/design/design.hpp"
#include "src/engine/eqfit/band.hpp"
#include "src/engine/settings/engine_settings.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/ui/main_window/design_views/air_absorption.hpp"
#include "src/ui/main_window/design_views/air_band_cache.hpp"

namespace ui::main_window {

// The zone's throw in metres: its manual distance, else from the delay of the first used trace
// of the strip's source at the zone's position less the latency; 0 without one or when not a
// number.
float zone_throw(const engine::design::Air& air, std::string_view strip_name, std::string_view position,
                 std::span<const engine::trace::Trace> traces, float latency_ms, float sound_speed);

// A zone whose band is to be computed.
struct AirJob {
  std::size_t strip = 0;
  std::size_t zone = 0;
  AirInputs inputs;
};

struct AirWork {
  AirAbsorption absorption;  // once per run, shared by every job
  std::vector<AirJob> jobs;
};

// The zones with air on whose inputs or band differ from the cache, in design order.
AirWork stale_air_zones(const engine::design::Design& design, std::span<const engine::trace::Trace> traces,
                        const engine::settings::EngineSettings& settings, const AirBandCache& cache);

// The band of one job.
engine::eqfit::Band air_band(const AirAbsorption& absorption, const AirInputs& inputs);

struct AirChange {
  std::size_t strip = 0;
  std::size_t zone = 0;
  engine::eqfit::Band band;
};

// Caches each job's band (`bands` in the jobs' order) and gives those that differ from the
// zone's band; `design` is the one the jobs were found in.
std::vector<AirChange> store_air_bands(const engine::design::Design& design, std::span<const AirJob> jobs,
                                       std::span<const engine::eqfit::Band> bands, AirBandCache& cache);

// Writes each change's band into its zone.
void apply_air_changes(engine::design::Design& design, std::span<const AirChange> changes);

// `band` as a strip edit leaves it in the project: the engine holds every band to the same
// ranges (a boost to 12 dB), and a band it changed would never match the cache again.
engine::eqfit::Band as_kept(const engine::eqfit::Band& band);

// Every band of `work` as kept, in its jobs' order: the heavy part, for the blocking pool.
std::vector<engine::eqfit::Band> air_bands(const AirWork& work);

}  // namespace ui::main_window
