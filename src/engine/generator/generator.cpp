#include "src/engine/generator/generator.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine::generator {
namespace {

// The timing constants are the 32-bit values, widened.
constexpr double short_secs = double(0.1f);
constexpr double fade_secs = double(0.005f);
constexpr double two_pi_20 = 125.66370614359172;
constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

// sin(x) for |x| below 2^20·π in straight-line code that vectorises, unlike std::sin:
// x less the nearest multiple k·π in 64 bits (π in two parts of 32 bits, so that k times
// each is exact; what they leave of π is below 1e-20), then an odd polynomial of degree 11 fitted on
// [−π/2, π/2] (error 1e-11) in 32-bit floats, negated for odd k. The result is within a
// few steps of a 32-bit float of the exact sine, which is all the samples keep.
inline double sine(double x) {
  constexpr double round_magic = 0x1.8p52;  // adding it rounds to a whole number
  constexpr double inv_pi = 0.3183098861837907;
  constexpr double pi_1 = 0x1.921fb544p+1, pi_2 = 0x1.0b4611a6p-33;
  const double shifted = x * inv_pi + round_magic;
  const double k = shifted - round_magic;
  const std::uint32_t odd = std::uint32_t(std::bit_cast<std::uint64_t>(shifted)) << 31;
  const float r = float((x - k * pi_1) - k * pi_2);
  const float r2 = r * r;
  float p = -2.3794711698750714e-08f;
  p = p * r2 + 2.751885551360771e-06f;
  p = p * r2 - 0.0001984070285952551f;
  p = p * r2 + 0.008333329264423964f;
  p = p * r2 - 0.16666666541437705f;
  p = p * r2 + 0.9999999998898501f;
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(r * p) ^ odd);
}

// Anchors the phasor where the sine is now: the phase advanced by the samples played
// since the last anchor, truncated toward zero to stay within (−1, 1). It is carried in
// 64 bits, so that rounding at each anchor does not add up to a drift.
void anchor(SinePhasor& s, float& phase) {
  double p = s.anchor_phase + double(s.since_anchor) * s.cycles_per_sample;
  p -= std::trunc(p);
  s.anchor_phase = p;
  phase = float(p);
  s.anchor_cos = float(std::cos(two_pi * p));
  s.anchor_sin = float(std::sin(two_pi * p));
  s.since_anchor = 0;
}

bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The turns of 1 … span steps of sine_hz / fs cycles (the step as the 32-bit quotient).
void tune(SinePhasor& s, float hz, float rate) {
  s.made_hz = hz, s.made_rate = rate;
  s.cycles_per_sample = double(hz / rate);
  const double step_cos = std::cos(two_pi * s.cycles_per_sample),
               step_sin = std::sin(two_pi * s.cycles_per_sample);
  double c = step_cos, sn = step_sin;
  for (std::uint32_t k = 0; k < SinePhasor::span; ++k) {
    s.turn_cos[k] = float(c), s.turn_sin[k] = float(sn);
    const double next_c = c * step_cos - sn * step_sin;
    sn = sn * step_cos + c * step_sin;
    c = next_c;
  }
}

void render_sine(Generator& g, float* out, std::size_t n) {
  SinePhasor& s = g.sine;
  if (!same(s.made_hz, g.sine_hz) || !same(s.made_rate, g.sample_rate)) {
    anchor(s, g.phase);  // at the old frequency, so the phase goes on from here
    tune(s, g.sine_hz, g.sample_rate);
  }
  while (n > 0) {
    if (s.since_anchor == SinePhasor::span) anchor(s, g.phase);
    const std::size_t len = std::min<std::size_t>(n, SinePhasor::span - s.since_anchor);
    const float* tc = s.turn_cos.data() + s.since_anchor;
    const float* ts = s.turn_sin.data() + s.since_anchor;
    const float ac = s.anchor_cos, as = s.anchor_sin, gain = g.gain;
    for (std::size_t i = 0; i < len; ++i) out[i] = gain * (as * tc[i] + ac * ts[i]);
    s.since_anchor += std::uint32_t(len);
    out += len, n -= len;
  }
}

void render_pink(Generator& g, float* out, std::size_t n) {
  g.pink.render(out, n, g.gain * 0.70710677f / 1.71f);
}

// A sweep of T seconds: L samples per period, the 5 ms fades and the end of the sound
// found with the same tests the samples are made with.
void plan(SweepPlan& p, float secs_param, float rate, bool chirp) {
  p.made_secs = secs_param, p.made_rate = rate, p.made_chirp = chirp, p.made = true;
  const double fs = rate;
  if (chirp) {
    p.secs = short_secs;
    p.length = std::max<std::uint64_t>(1, std::uint64_t(std::trunc(fs * 0.5)));
  } else {
    const float secs = std::isnan(secs_param) ? 0.1f : std::max(secs_param, 0.1f);
    p.secs = secs;
    p.length = std::max<std::uint64_t>(1, std::uint64_t(std::trunc(p.secs * fs)));
  }
  const double T = p.secs;
  p.rate = fs;
  const double f_end = std::min(fs * 0.5, 20000.0);
  const double K = std::log(f_end / 20.0);
  p.phase_scale = T * two_pi_20 / K;
  p.growth_per_sample = K / T / fs;
  for (std::uint32_t m = 0; m < SweepPlan::span; ++m) {
    p.grow[m] = std::exp(double(m) * p.growth_per_sample);
    p.phase_m[m] = p.phase_scale * std::expm1(double(m) * p.growth_per_sample);
  }
  auto sounding = [&](std::uint64_t n) { return double(n) / fs < T; };
  auto fading = [&](std::uint64_t n) {
    const double t = double(n) / fs;
    return std::min(t, T - t) / fade_secs < 0.99999997;
  };
  std::uint64_t end = std::min(p.length, std::uint64_t(T * fs));
  while (end > 0 && !sounding(end - 1)) --end;
  while (end < p.length && sounding(end)) ++end;
  p.sound_end = end;
  std::uint64_t in = 0;
  while (in < end && fading(in)) ++in;
  p.fade_in_end = in;
  std::uint64_t out = end;
  while (out > in && fading(out - 1)) --out;
  p.fade_out_from = out;
}

// The fade weight at sample n: a raised cosine over the first and last 5 ms.
inline double fade_weight(const SweepPlan& p, std::uint64_t n) {
  const double t = double(n) / p.rate;
  const double d = std::min(t, p.secs - t);
  return 0.5 - 0.5 * sine(pi * d / fade_secs + pi / 2);
}

// Sample n of the period by the formula itself: for a position left past the end of a
// period that has just been made shorter.
float sweep_sample(const SweepPlan& p, std::uint64_t n) {
  const double t = double(n) / p.rate;
  if (t >= p.secs) return 0.0f;
  const double phi = p.phase_scale * std::expm1(double(n) * p.growth_per_sample);
  const double d = std::min(t, p.secs - t);
  const double a = d / fade_secs < 0.99999997 ? fade_weight(p, n) : 1.0;
  return float(a * sine(phi));
}

void render_sweep(Generator& g, float* out, std::size_t n, bool chirp) {
  SweepPlan& p = g.sweep;
  if (!p.made || p.made_chirp != chirp || !same(p.made_rate, g.sample_rate) ||
      (!chirp && !same(p.made_secs, g.sweep_secs)))
    plan(p, g.sweep_secs, g.sample_rate, chirp);
  const float gain = g.gain;
  while (n > 0) {
    const std::uint64_t at = g.position;
    if (at >= p.length) {
      *out++ = gain * sweep_sample(p, at), --n;
      g.position = (at + 1) % p.length;
      continue;
    }
    // One stretch of one kind within one span: fading, at full weight, or silent.
    const bool silent = at >= p.sound_end;
    const bool fading = !silent && (at < p.fade_in_end || at >= p.fade_out_from);
    std::uint64_t end = silent                 ? p.length
                        : at < p.fade_in_end   ? p.fade_in_end
                        : at < p.fade_out_from ? p.fade_out_from
                                               : p.sound_end;
    const std::uint64_t span_start = at - at % SweepPlan::span;
    if (!silent) end = std::min(end, span_start + SweepPlan::span);
    const std::size_t len = std::size_t(std::min<std::uint64_t>(n, end - at));
    if (silent) {
      std::fill(out, out + len, 0.0f);
    } else {
      // The phase m samples into the span: e^((s + m)·g) − 1 = (e^(s·g) − 1)·e^(m·g) + e^(m·g) − 1.
      const double base = std::expm1(double(span_start) * p.growth_per_sample);
      const double* grow = p.grow.data() + (at - span_start);
      const double* phase_m = p.phase_m.data() + (at - span_start);
      const double scale = p.phase_scale * base;
      if (fading)
        for (std::size_t i = 0; i < len; ++i)
          out[i] = gain * float(fade_weight(p, at + i) * sine(scale * grow[i] + phase_m[i]));
      else
        for (std::size_t i = 0; i < len; ++i) out[i] = gain * float(sine(scale * grow[i] + phase_m[i]));
    }
    g.position = at + len == p.length ? 0 : at + len;
    out += len, n -= len;
  }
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

void Generator::render(float* out, std::size_t n) {
  switch (signal) {
    case Signal::Off:
      std::fill(out, out + n, 0.0f);
      return;
    case Signal::Sine:
      return render_sine(*this, out, n);
    case Signal::Pink:
      return render_pink(*this, out, n);
    case Signal::Sweep:
      return render_sweep(*this, out, n, false);
    case Signal::Chirp:
      return render_sweep(*this, out, n, true);
  }
  std::fill(out, out + n, 0.0f);
}

float Generator::next() {
  float v;
  render(&v, 1);
  return v;
}

}  // namespace engine::generator
