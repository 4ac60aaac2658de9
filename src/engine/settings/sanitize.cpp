#include <algorithm>
#include <cmath>

#include "src/engine/settings/engine_settings.hpp"

namespace engine::settings {
namespace {

void clamp_or(float& v, float lo, float hi, float non_finite) {
  v = std::isfinite(v) ? std::clamp(v, lo, hi) : non_finite;
}

void rate_or_default(std::uint32_t& rate) {
  if (rate < 8000 || rate > 768000) rate = 48000;
}

// The window lengths the analysis offers; on equal distance the smaller one wins.
float snap_cycles(float v) {
  if (std::isnan(v) || v <= 0) return 0;
  float best = 4;
  for (float c : {6.0f, 8.0f, 10.0f, 16.0f, 24.0f}) {
    if (std::fabs(c - v) < std::fabs(best - v)) best = c;
  }
  return best;
}

}  // namespace

void EngineSettings::sanitize() {
  rate_or_default(sample_rate);
  rate_or_default(spl_input.sample_rate);
  clamp_or(average_secs, 0.1f, 60.0f, 3.0f);
  clamp_or(coherence_threshold, 0.0f, 1.0f, 0.7f);
  clamp_or(sine_hz, 10.0f, 20000.0f, 1000.0f);
  clamp_or(sweep_secs, 0.5f, 30.0f, 4.0f);
  clamp_or(gen_db, -60.0f, 0.0f, -20.0f);
  clamp_or(spl_peak_decay, 0.0f, 100.0f, 6.0f);
  if (spl_fft != 8192 && spl_fft != 16384 && spl_fft != 32768) spl_fft = 8192;
  clamp_or(spl_offset_db, -200.0f, 200.0f, 0.0f);
  delay_ms = std::isnan(delay_ms) ? 0.0f : std::clamp(delay_ms, 0.0f, 500.0f);
  cycles = snap_cycles(cycles);
  clamp_or(bass_db, 0.0f, 20.0f, 6.0f);
  clamp_or(latency_ms, 0.0f, 500.0f, 0.0f);
  clamp_or(temperature_c, -30.0f, 50.0f, 20.0f);
  clamp_or(humidity_pct, 0.0f, 100.0f, 50.0f);

  if (out_channel) {
    out_channels = {*out_channel};
    out_channel.reset();
  }
  std::erase_if(out_channels, [](std::uint64_t c) { return c >= 1024; });
  std::sort(out_channels.begin(), out_channels.end());
  out_channels.erase(std::unique(out_channels.begin(), out_channels.end()), out_channels.end());
}

}  // namespace engine::settings
