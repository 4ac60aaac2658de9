/*
 * Computes the A and C frequency weightings in dB from their pole formulas and tabulates each once
 * over the display grid.
 */
#include "src/engine/meter/weighting.hpp"

#include <algorithm>
#include <cmath>

namespace engine::meter {
namespace {

// The squared pole frequencies 12194, 20.6, 107.7 and 737.9 Hz.
constexpr float P4 = 148693632.0f;
constexpr float P1 = 424.36f;
constexpr float P2 = 11599.289f;
constexpr float P3 = 544496.44f;

// Offsets that bring each curve to 0 dB at 1 kHz.
constexpr float A_OFFSET_DB = 2.0f;
constexpr float C_OFFSET_DB = 0.06f;

// Keeps the logarithm finite: at 0 Hz both ratios are 0, giving -240 dB plus the offset.
constexpr float RATIO_FLOOR = 1e-12f;

float db_of(float ratio) { return 20.0f * std::log10(std::max(ratio, RATIO_FLOOR)); }

// The curve is a template argument, so one loop serves both tables.
template <float (*Weight)(float)>
std::array<float, tf::GRID_POINTS> on_grid() {
  std::array<float, tf::GRID_POINTS> out{};
  const auto& f = tf::point_freq();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Weight(f[i]);
  return out;
}

}  // namespace

float a_weight_db(float hz) {
  const float f2 = hz * hz;
  // At 1 kHz this is about 0.794, or -2.0 dB, which the offset brings to 0.
  const float ra = P4 * f2 * f2 / ((f2 + P1) * std::sqrt((f2 + P2) * (f2 + P3)) * (f2 + P4));
  return db_of(ra) + A_OFFSET_DB;
}

float c_weight_db(float hz) {
  const float f2 = hz * hz;
  const float rc = P4 * f2 / ((f2 + P1) * (f2 + P4));
  return db_of(rc) + C_OFFSET_DB;
}

const std::array<float, tf::GRID_POINTS>& a_weights_db() {
  // Filled on the first call, which C++ makes thread-safe; the reference stays valid until the
  // program's end.
  static const auto w = on_grid<a_weight_db>();
  return w;
}

const std::array<float, tf::GRID_POINTS>& c_weights_db() {
  static const auto w = on_grid<c_weight_db>();
  return w;
}

}  // namespace engine::meter
