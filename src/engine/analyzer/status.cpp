/*
 * Turns a snapshot of run facts into one line of text and a warning flag. The checks run in order
 * and the first that holds returns, so a lasting setup problem hides everything below it, and the
 * live coherence shows only when nothing else applies. Moving a check changes which message wins.
 */
#include "src/engine/analyzer/status.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace engine::analyzer {
namespace {

constexpr std::int64_t ARRIVAL_OFF = 64;  // samples the baseline may lie off the delay unshown
constexpr float DRIFT_SHOWN_PPM = 5.0f;

}  // namespace

Status status_of(const StatusFacts& f) {
  if (f.setup) return {*f.setup, true};
  if (f.generator_off) return {"Generator is off, pick a signal", true};
  if (f.clip) return {*f.clip, true};
  if (f.note) return {*f.note, false};
  // At 48 kHz a baseline of 96 samples reads as +2.0 ms; a requested search silences the advice.
  if (f.baseline && std::llabs(*f.baseline) >= ARRIVAL_OFF && !f.finding_requested)
    return {fmt::format("Arrival is {:+.1f} ms from the delay; Find delay locks on it",
                        static_cast<double>(*f.baseline) / f.fs * 1000.0),
            true};
  if (std::fabs(f.clock_ppm) >= DRIFT_SHOWN_PPM)
    return {fmt::format("Clocks drift {:+} ppm: input and output are not on one clock", f.clock_ppm), true};
  if (f.averaged && !f.ref_internal && f.ref_db < -60)
    return {"No reference signal on the reference channel", true};
  // Between -80 and -60 dB the reference decides: a microphone at -65 warns with the reference at
  // -40 but not at -50.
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
