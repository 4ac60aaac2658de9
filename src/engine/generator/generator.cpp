#include "src/engine/generator/generator.hpp"

#include <algorithm>
#include <cmath>

namespace engine::generator {
namespace {

// The timing constants are the 32-bit values, widened.
constexpr double short_secs = double(0.1f);
constexpr double fade_secs = double(0.005f);
constexpr double two_pi_20 = 125.66370614359172;
constexpr double pi = 3.141592653589793;

// One sample of an exponential sweep from 20 Hz over T seconds, at time t, with 5 ms
// raised-cosine fades at both ends.
float sweep_at(double t, double T, double fs) {
  if (t >= T) return 0.0f;
  const double f_end = std::min(fs * 0.5, 20000.0);
  const double K = std::log(f_end / 20.0);
  const double phi = (T * two_pi_20 / K) * std::expm1(t * K / T);
  const double d = std::min(t, T - t);
  const double a = d / fade_secs < 0.99999997 ? 0.5 - 0.5 * std::cos(pi * d / fade_secs) : 1.0;
  return float(a * std::sin(phi));
}

}  // namespace

float gain_of(float db) {
  float g = std::pow(10.0f, db / 20.0f);
  return std::isfinite(g) ? g : 0.0f;
}

Generator Generator::start(float rate, const GenParams& p) {
  Generator g;
  g.sample_rate = rate;
  g.gain = gain_of(p.gen_db);
  g.sine_hz = p.sine_hz;
  g.sweep_secs = p.sweep_secs;
  g.level_db = p.gen_db;
  g.signal = p.signal;
  return g;
}

void Generator::take(const GenParams& p) {
  if (p.signal != signal) position = 0;
  if (p.gen_db != level_db) gain = gain_of(p.gen_db);
  sine_hz = p.sine_hz;
  sweep_secs = p.sweep_secs;
  level_db = p.gen_db;
  signal = p.signal;
}

float Generator::next() {
  const double fs = sample_rate;
  switch (signal) {
    case Signal::Off:
      return 0.0f;
    case Signal::Sine:
      phase += sine_hz / sample_rate;
      phase -= std::trunc(phase);
      return gain * std::sin(6.2831855f * phase);
    case Signal::Pink: {
      std::uint32_t x = noise_state;
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      noise_state = x;
      const float w = 2.0f * (float(x) / 4294967296.0f) - 1.0f;
      pink_b0 = 0.99765f * pink_b0 + 0.0990460f * w;
      pink_b1 = 0.96300f * pink_b1 + 0.2965164f * w;
      pink_b2 = 0.57000f * pink_b2 + 1.0526913f * w;
      const float p = (pink_b0 + pink_b1 + pink_b2 + 0.1848f * w) / 1.71f;
      return std::clamp(gain * p * 0.70710677f, -1.0f, 1.0f);
    }
    case Signal::Sweep: {
      const float secs = std::isnan(sweep_secs) ? 0.1f : std::max(sweep_secs, 0.1f);
      const double T = secs;
      const auto L = std::max<std::uint64_t>(1, std::uint64_t(std::trunc(T * fs)));
      const auto n = position;
      position = (n + 1) % L;
      return gain * sweep_at(double(n) / fs, T, fs);
    }
    case Signal::Chirp: {
      const auto L = std::max<std::uint64_t>(1, std::uint64_t(std::trunc(fs * 0.5)));
      const auto n = position;
      position = (n + 1) % L;
      return gain * sweep_at(double(n) / fs, short_secs, fs);
    }
  }
  return 0.0f;
}

}  // namespace engine::generator
