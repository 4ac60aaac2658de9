/*
 * Copies the engine settings into the plain value a run owns, so later changes to the settings do
 * not reach it.
 */
#include "src/engine/analyzer/params.hpp"

#include <utility>

namespace engine::analyzer {

// The initializers must keep the order in which Params declares its fields. A field left out here
// compiles and silently keeps its default, so a new setting has to be added in both places.
Params Params::of(const settings::EngineSettings& s, std::vector<float> cal) {
  return Params{.host = s.host,
                .device = s.device,
                .out_device = s.out_device,
                .out_channels = s.out_channels,
                .cal = std::move(cal),
                .sine_hz = s.sine_hz,
                .sweep_secs = s.sweep_secs,
                .gen_db = s.gen_db,
                .signal = s.signal,
                .mic_channel = s.mic_channel,
                .ref_channel = s.ref_channel,
                .average_secs = s.average_secs,
                .coherence_threshold = s.coherence_threshold,
                .cycles = s.cycles,
                .sample_rate = s.sample_rate,
                .delay_ms = s.delay_ms,
                .mic_invert = s.mic_invert,
                .ref_internal = s.ref_internal,
                .accumulate = s.accumulate};
}

}  // namespace engine::analyzer
