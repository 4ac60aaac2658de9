/*
 * Turns the level lost over a throw into one EQ band. air_targets sets the wanted boost at each
 * frequency of air_freqs; fit_air_band takes those targets, picks the best band of a coarse grid,
 * refines it in shrinking steps and rounds the result. Both stages score bands with error_of,
 * which pairs targets with air_freqs by index, so the targets must follow that list and be no
 * longer than it.
 */
#include "src/ui/main_window/design_views/air_band.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "src/engine/design/zone.hpp"
#include "src/engine/tf/grid.hpp"

namespace ui::main_window {

namespace {

using engine::eqfit::Band;
using engine::eqfit::BandKind;

constexpr float HIGHEST_HZ = 16000.0f;
constexpr float LOWEST_CORNER_HZ = 2000.0f;
constexpr int CORNERS = 10;  // third-octave steps from 2 kHz to 16 kHz
constexpr float MOST_BOOST_DB = 18.0f;
constexpr float GAIN_STEP_DB = 0.5f;
constexpr std::array<float, 5> PEAK_QS{0.4f, 0.5f, 0.7f, 1.0f, 1.4f};
constexpr float SHELF_Q = 0.70710677f;
constexpr float LEAST_Q = 0.3f;
constexpr float MOST_Q = 2.0f;
constexpr float WORTH_A_BAND_DB = 1.0f;
constexpr float FIRST_STEP = 0.25f;
constexpr float LAST_STEP = 0.005f;

float error_of(const Band& band, std::span<const float> targets) {
  const auto& freqs = air_freqs();
  float sum = 0.0f;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // The floor keeps the logarithm finite: a response of zero reads as -180 dB.
    const float db = 20.0f * std::log10(std::max(std::abs(band.response(freqs[i])), 1e-9f));
    const float miss = db - targets[i];
    sum += miss * miss;
  }
  return sum;
}

Band grid_search(std::span<const float> targets, bool shelves) {
  Band best = engine::design::Air{}.band;
  float best_error = error_of(best, targets);
  // Only a strictly smaller error replaces the best, so on a tie the earlier band stays. The loops
  // offer 10 corners times 36 gains times 5 Qs, 1800 peaks, and 360 shelves when allowed.
  const auto consider = [&](const Band& band) {
    const float e = error_of(band, targets);
    if (e < best_error) {
      best = band;
      best_error = e;
    }
  };
  for (int k = 0; k < CORNERS; ++k) {
    const float corner = LOWEST_CORNER_HZ * std::exp2(static_cast<float>(k) / 3.0f);
    for (int step = 1; step * GAIN_STEP_DB <= MOST_BOOST_DB; ++step) {
      const float gain = step * GAIN_STEP_DB;
      for (const float q : PEAK_QS) consider(Band{corner, gain, q, true, BandKind::Peak});
      if (shelves) consider(Band{corner, gain, SHELF_Q, true, BandKind::HighShelf});
    }
  }
  return best;
}

// Coordinate steps in hz, gain and Q, halving the step whenever a pass finds nothing better.
Band refine(Band band, std::span<const float> targets) {
  float error = error_of(band, targets);
  // One step size serves all three values: 0.25 means a quarter octave in hz and Q and 1 dB in
  // gain. Each move must lower the error, and s halves only after a pass without a move, so the
  // last size tried is about 0.0078 before 0.0039 ends the loop.
  for (float s = FIRST_STEP;;) {
    bool moved = false;
    const auto consider = [&](const Band& tried) {
      const float e = error_of(tried, targets);
      if (e < error) {
        band = tried;
        error = e;
        moved = true;
      }
    };
    for (const float d : {-1.0f, 1.0f}) {
      // Starts from the current best, which the opposite direction may just have moved.
      Band tried = band;
      tried.hz = std::clamp(band.hz * std::exp2(s * d), LOWEST_CORNER_HZ, HIGHEST_HZ);
      consider(tried);
    }
    for (const float d : {-1.0f, 1.0f}) {
      Band tried = band;
      tried.gain_db = std::clamp(band.gain_db + 4.0f * s * d, 0.0f, MOST_BOOST_DB);
      consider(tried);
    }
    if (band.kind == BandKind::Peak) {
      for (const float d : {-1.0f, 1.0f}) {
        Band tried = band;
        tried.q = std::clamp(band.q * std::exp2(s * d), LEAST_Q, MOST_Q);
        consider(tried);
      }
    }
    if (!moved) s /= 2.0f;
    if (s <= LAST_STEP) return band;
  }
}

}  // namespace

const std::vector<float>& air_freqs() {
  // Built once on first use; callers may keep the reference.
  static const std::vector<float> freqs = [] {
    std::vector<float> out;
    for (const float f : engine::tf::point_freq())
      if (f <= HIGHEST_HZ) out.push_back(f);
    return out;
  }();
  return freqs;
}

std::vector<float> air_targets(const AirAbsorption& air, float throw_m, float strength_pct) {
  const float strength = std::clamp(strength_pct, 0.0f, 100.0f);
  const float distance = std::max(throw_m, 0.0f);
  std::vector<float> targets;
  targets.reserve(air_freqs().size());
  // For example, 0.1 dB per metre over 50 m at 80 % strength asks for 4 dB.
  for (const float f : air_freqs())
    targets.push_back(std::clamp(absorption_db_per_m(air, f) * distance * strength / 100.0f, 0.0f, MOST_BOOST_DB));
  return targets;
}

Band fit_air_band(std::span<const float> targets, bool shelves) {
  // A target of exactly 1 dB does not count, and an empty list also gets the idle band.
  if (std::none_of(targets.begin(), targets.end(), [](float t) { return t > WORTH_A_BAND_DB; }))
    return engine::design::Air{}.band;
  Band band = refine(grid_search(targets, shelves), targets);
  // Rounded only after the fit, so the steps do not disturb the search: 3174.8 Hz becomes 3170. A
  // shelf's Q stays as it is because refine never moves it.
  band.hz = std::round(band.hz / 10.0f) * 10.0f;
  band.gain_db = std::round(band.gain_db * 10.0f) / 10.0f;
  if (band.kind == BandKind::Peak) band.q = std::round(band.q * 100.0f) / 100.0f;
  return band;
}

}  // namespace ui::main_window
