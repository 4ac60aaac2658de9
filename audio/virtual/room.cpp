/*
 * Computes, one frame at a time, what each input channel hears of the air. The constructor turns
 * milliseconds and decibels into samples and linear factors. frame() then reads the air for the
 * direct sound and the reflection, passes the sum through filter and gain, and ends with noise,
 * dropout and clipping for each channel. Filter history, noise states and the frame counter
 * advance with every call, so a Room serves one stream, called once per frame in order.
 */
#include "audio/virtual/room.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio::virt {
namespace {

// Milliseconds to samples; a value that is a whole number of samples but for rounding stays whole.
double samples_of(double ms, std::uint32_t rate) {
  // Rounding residue would push a whole delay through interpolation in at(). 5 ms is 240 samples
  // at 48000 Hz, but 220.5 at 44100 Hz, where the half is kept.
  double v = ms * rate / 1000.0;
  return std::fabs(v - std::round(v)) < 1e-6 ? std::round(v) : v;
}

}  // namespace

Biquad Biquad::design(const Filter& f, double rate) {
  Biquad q;
  if (f.kind == FilterKind::None || f.freq <= 0 || f.freq >= rate / 2 || f.q <= 0) return q;
  double w0 = 2 * std::numbers::pi * f.freq / rate;
  double c = std::cos(w0), alpha = std::sin(w0) / (2 * f.q);
  double b0, b1, b2, a0, a1, a2;
  switch (f.kind) {
    case FilterKind::Peak: {
      // The root of the linear gain, since the response at the centre is A squared: 6 dB gives A
      // of about 1.41 and a gain of about 2.
      double A = std::pow(10.0, f.gain_db / 40);
      b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A;
      a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
      break;
    }
    case FilterKind::LowPass:
      b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2;
      a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
    default:  // high-pass
      b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
      a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      break;
  }
  q.b0 = b0 / a0, q.b1 = b1 / a0, q.b2 = b2 / a0, q.a1 = a1 / a0, q.a2 = a2 / a0;
  return q;
}

// Uniform noise of amplitude a has an RMS of a over the root of 3, hence that factor in noise_.
Room::Room(const Settings& s, std::uint32_t rate, std::uint16_t channels, int ref_channel, std::uint32_t seed)
    : rate_(rate),
      channels_(channels),
      ref_channel_(ref_channel),
      delay_(samples_of(s.delay_ms, rate)),
      reflection_(samples_of(s.reflection_ms, rate)),
      reflection_gain_(s.reflection_ms > 0 ? std::pow(10.0, s.reflection_db / 20) : 0.0),
      gain_(std::pow(10.0, s.gain_db / 20) * (s.invert ? -1 : 1)),
      noise_(std::sqrt(3.0) * std::pow(10.0, s.noise_db / 20)),
      clip_(std::pow(10.0, s.clip_db / 20)),
      dropout_period_(s.dropout_every_s > 0 ? std::int64_t(s.dropout_every_s * rate) : 0),
      dropout_len_(std::int64_t(s.dropout_ms * rate / 1000.0)),
      filter_(Biquad::design(s.filter, rate)),
      noise_state_(channels) {
  for (std::size_t c = 0; c < noise_state_.size(); ++c)
    noise_state_[c] = (seed + 1) * 2654435769u + std::uint32_t(c) * 40503u + 1;
}

// Four-point Lagrange interpolation; exact on whole positions.
float Room::at(const Air& air, double pos) const {
  double n = std::floor(pos);
  double f = pos - n;
  auto i = std::int64_t(n);
  if (f == 0.0) return air.read(i, rate_);
  double xm = air.read(i - 1, rate_), x0 = air.read(i, rate_), x1 = air.read(i + 1, rate_),
         x2 = air.read(i + 2, rate_);
  // The weights sum to 1; halfway between frames they are -1/16, 9/16, 9/16 and -1/16.
  double cm = -f * (f - 1) * (f - 2) / 6, c0 = (f + 1) * (f - 1) * (f - 2) / 2,
         c1 = -(f + 1) * f * (f - 2) / 2, c2 = (f + 1) * f * (f - 1) / 6;
  return float(cm * xm + c0 * x0 + c1 * x1 + c2 * x2);
}

void Room::frame(const Air& air, double pos, float* out) {
  double direct = at(air, pos - delay_);
  if (reflection_gain_ != 0) direct += reflection_gain_ * at(air, pos - delay_ - reflection_);
  double mic = gain_ * filter_.step(direct);
  // The count starts at 0, so a period opens with its dropout: 10 ms every second at 48000 Hz
  // silences frames 0 to 479 of each 48000.
  bool dropped = dropout_period_ > 0 && frames_ % dropout_period_ < dropout_len_;
  ++frames_;
  for (std::uint16_t c = 0; c < channels_; ++c) {
    double v;
    // The wire skips delay, filter, gain and noise, but the dropout and clipping below still apply
    // to it.
    if (int(c) == ref_channel_) {
      v = at(air, pos);
    } else {
      auto& x = noise_state_[c];
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      v = mic + noise_ * (2.0 * (x * 0x1p-32) - 1.0);
    }
    if (dropped) v = 0;
    out[c] = float(std::clamp(v, -clip_, clip_));
  }
}

}  // namespace audio::virt
