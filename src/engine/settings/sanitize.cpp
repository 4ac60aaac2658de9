/*
 * Clamps or snaps numbers and gives unusable sample rates and FFT sizes their defaults. The output
 * channels then become a sorted list without duplicates. A legacy channel joins that list first,
 * so it passes the same filter.
 */
#include <algorithm>
#include <cmath>

#include "src/engine/settings/engine_settings.hpp"

namespace engine::settings {
namespace {

// Out-of-range and non-finite values fall back to the record's own defaults.
const EngineSettings& fallback() {
  static const EngineSettings defaults;
  return defaults;
}

// non_finite is stored unclamped, so it must itself lie within lo and hi.
void clamp_or(float& v, float lo, float hi, float non_finite) {
  v = std::isfinite(v) ? std::clamp(v, lo, hi) : non_finite;
}

void rate_or_default(std::uint32_t& rate) {
  if (rate < 8000 || rate > 768000) rate = fallback().sample_rate;
}

// The window lengths the analysis offers; on equal distance the smaller one wins.
float snap_cycles(float v) {
  if (std::isnan(v) || v <= 0) return 0;
  float best = 4;
  for (float c : {6.0f, 8.0f, 10.0f, 16.0f, 24.0f}) {
    // Strictly less keeps the earlier, smaller length: 7 is as near to 6 as to 8 and gives 6.
    if (std::fabs(c - v) < std::fabs(best - v)) best = c;
  }
  return best;
}

}  // namespace

void EngineSettings::sanitize() {
  const EngineSettings& d = fallback();
  rate_or_default(sample_rate);
  rate_or_default(spl_input.sample_rate);
  clamp_or(average_secs, 0.1f, 60.0f, d.average_secs);
  clamp_or(coherence_threshold, 0.0f, 1.0f, d.coherence_threshold);
  clamp_or(sine_hz, 10.0f, 20000.0f, d.sine_hz);
  clamp_or(sweep_secs, 0.5f, 30.0f, d.sweep_secs);
  clamp_or(gen_db, -60.0f, 0.0f, d.gen_db);
  clamp_or(spl_peak_decay, 0.0f, 100.0f, d.spl_peak_decay);
  if (spl_fft != 8192 && spl_fft != 16384 && spl_fft != 32768) spl_fft = d.spl_fft;
  clamp_or(spl_offset_db, -200.0f, 200.0f, d.spl_offset_db);
  // Unlike clamp_or, only NaN gives 0 here; positive infinity becomes 500.
  delay_ms = std::isnan(delay_ms) ? 0.0f : std::clamp(delay_ms, 0.0f, 500.0f);
  cycles = snap_cycles(cycles);
  clamp_or(bass_db, 0.0f, 20.0f, d.bass_db);
  clamp_or(latency_ms, 0.0f, 500.0f, d.latency_ms);
  clamp_or(temperature_c, -30.0f, 50.0f, d.temperature_c);
  clamp_or(humidity_pct, 0.0f, 100.0f, d.humidity_pct);

  take_legacy_out_channel();
  std::erase_if(out_channels, [](std::uint64_t c) { return c >= 1024; });
  std::sort(out_channels.begin(), out_channels.end());
  // unique drops only neighbouring duplicates, hence the sort before it: 1, 0, 1 ends as 0, 1.
  out_channels.erase(std::unique(out_channels.begin(), out_channels.end()), out_channels.end());
}

void EngineSettings::take_legacy_out_channel() {
  if (!out_channel) return;
  // Replaces the list rather than adding to it; the reset makes a second call, as after a
  // migration, do nothing.
  out_channels = {*out_channel};
  out_channel.reset();
}

}  // namespace engine::settings
