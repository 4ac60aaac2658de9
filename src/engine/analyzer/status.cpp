#include "src/engine/analyzer/status.hpp"

#include <fmt/format.h>

namespace engine::analyzer {

Status status_of(const StatusFacts& f) {
  if (f.setup) return {*f.setup, true};
  if (f.generator_off) return {"Generator is off, pick a signal", true};
  if (f.note) return {*f.note, false};
  if (f.averaged && !f.ref_internal && f.ref_db < -60)
    return {"No reference signal on the reference channel", true};
  if (f.averaged && (f.mic_db < -80 || (f.mic_db < -60 && f.mic_db < f.ref_db - 20)))
    return {"No microphone signal", true};
  if (f.finding) return {"Finding delay", false};
  if (f.acausal) return {"Delay is not on the direct sound, find the delay", true};
  if (f.frames < f.avg_frames) return {fmt::format("Averaging {} of {}", f.frames, f.avg_frames), false};
  if (f.accumulating) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(f.accumulated_for).count();
    return {fmt::format("Accumulating {}:{:02}, conf {:.2f}, drift {:+.2f} ms", secs / 60, secs % 60,
                        f.coherence, f.drift_ms),
            false};
  }
  return {fmt::format("Live, coh {:.2f}", f.coherence), false};
}

}  // namespace engine::analyzer
