#pragma once
// Demo measurements and projects shared by the tests, the benchmarks and the fuzz seeds: grid
// values, loudspeaker-like layer spectra (optionally with the noise floor of a real room), the
// traces a live capture makes of them, and projects of such traces.
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/engine/trace/session.hpp"
#include "src/engine/trace/trace.hpp"

namespace demo {

// 240 grid values whose level and phase change along the grid.
inline std::vector<engine::tf::GridValue> ramp(float scale = 1.0f) {
  std::vector<engine::tf::GridValue> v(240);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const float mag = scale * (0.01f + 0.005f * static_cast<float>(i));
    v[i] = {std::polar(mag, 0.03f * static_cast<float>(i) - 3.0f), static_cast<float>(i % 11) / 10.0f};
  }
  return v;
}

struct Response {
  float delay_ms = 2.0f;
  float ripple = 0.0f;  // relative level ripple along frequency
  // Noise of the impulse response, in dB below its peak; none when 0. A room measured with a
  // good rig shows about -80 dB.
  float noise_db = 0.0f;
  std::uint32_t seed = 1;
};

// One analysis layer's spectrum: a delayed band-pass (60 Hz to 12 kHz), so the impulse
// response has an arrival.
inline engine::trace::LayerSpectrum spectrum(std::uint64_t n, std::uint32_t fs = 48000, Response r = {}) {
  engine::trace::LayerSpectrum s{n, std::vector<engine::tf::GridValue>(n / 2)};
  double level_sum = 0;
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double f = double(k) * fs / double(n);
    const double mag = (1.0 + r.ripple * std::sin(f / 300.0)) /
                       std::sqrt(1.0 + std::pow(60.0 / (f + 1.0), 4)) /
                       std::sqrt(1.0 + std::pow(f / 12000.0, 4));
    const double phase = -2.0 * M_PI * f * r.delay_ms / 1000.0;
    s.bins[k] = {std::polar(float(mag), float(phase)), float(0.5 + 0.5 * mag)};
    level_sum += mag;
  }
  if (r.noise_db != 0.0f) {
    // Complex noise of deviation d per bin gives the impulse response an RMS of d / sqrt(n);
    // the response's peak is about its mean bin level.
    const double peak = level_sum / double(n / 2);
    const double d = peak * std::pow(10.0, r.noise_db / 20.0) * std::sqrt(double(n));
    std::mt19937 gen(r.seed);
    std::normal_distribution<float> noise(0.0f, float(d / std::sqrt(2.0)));
    for (auto& b : s.bins) b.h += std::complex<float>(noise(gen), noise(gen));
  }
  return s;
}

// A measured trace with the four layers of a live capture at 48 kHz.
inline engine::trace::Trace measured(std::string name, std::string source, std::string position,
                                     Response r = {}) {
  std::vector<engine::trace::LayerSpectrum> layers;
  for (std::uint64_t n : {32768u, 16384u, 4096u, 1024u}) {
    layers.push_back(spectrum(n, 48000, r));
    ++r.seed;
  }
  std::vector<float> cal(240, 0.5f);
  auto t = engine::trace::Trace::from_layers(std::move(name), 48000, 96, layers, cal, 0.25f);
  t.source = std::move(source);
  t.position = std::move(position);
  return t;
}

// A show's project: `count` measured traces of eight sources at five positions, each with the
// room's noise floor in its impulse responses.
inline engine::trace::Session show(int count, float noise_db = -80.0f) {
  engine::trace::Session s;
  for (int i = 0; i < count; ++i) {
    const Response r{1.0f + 0.13f * float(i), 0.05f * float(i % 7), noise_db, std::uint32_t(4 * i + 1)};
    auto t = measured("Trace " + std::to_string(i), "Source " + std::to_string(i % 8),
                      "Position " + std::to_string(i % 5 + 1), r);
    t.id = std::uint32_t(i + 1);
    if (i < 8) s.sources.push_back(t.source);
    s.traces.push_back(std::move(t));
  }
  s.position = "Position 1";
  return s;
}

// A small project: a computed trace and a measured one, a design strip and a setup of its own.
inline engine::trace::Session small_session() {
  engine::trace::Session s;
  s.sources = {"Main", "Sub"};
  auto computed = engine::trace::Trace::make("Sum", 48000, 0, ramp(), 0.0f);
  computed.source = "Main";
  computed.id = 1;
  computed.set_flipped(true);
  s.traces.push_back(std::move(computed));
  auto m = measured("Sub at FOH", "Sub", "FOH");
  m.id = 2;
  m.visible = false;
  s.traces.push_back(std::move(m));
  s.design.source_mut("Main");
  s.position = "FOH";
  s.setup.cycles = 8.0f;
  s.setup.target = std::nullopt;
  return s;
}

}  // namespace demo
