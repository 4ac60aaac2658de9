#pragma once
// The EQ fit: a processor shaping and parametric bands that bring the seats' combined response
// as close to the house curve as the boost limit allows.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "src/engine/eqfit/band.hpp"
#include "src/engine/eqfit/house.hpp"
#include "src/engine/eqfit/shaping.hpp"
#include "src/engine/eqfit/target.hpp"
#include "src/engine/tf/records.hpp"

namespace engine::eqfit {

// What the fit may change.
struct FitWhat {
  bool gains = true;  // the shaping's gains
  bool knees = true;  // the shaping's crossover frequencies
  bool bands = true;  // replace the bands by fitted ones; false keeps the given bands

  friend bool operator==(const FitWhat&, const FitWhat&) = default;
};

struct Fit {
  std::vector<Band> bands;  // sorted by frequency when fitted, else the given bands
  Shaping shaping;
  std::vector<tf::Point> corrected;               // per point: the target's level plus the EQ, its weight
  std::vector<tf::Point> eq;                      // per point: the EQ in dB
  std::vector<std::pair<float, float>> disagree;  // (start Hz, end Hz) where the seats disagree
  Target target;
  std::vector<float> weights;  // the weights the fit used
  House house;
  float level_db = 0;    // level taken out of the target before fitting
  float rms_before = 0;  // dB, weighted deviation from the house curve before the EQ
  float rms_after = 0;   // dB, the same with the fitted EQ
};

// Fits `count` bands (and the shaping, as `what` allows) to `target` against `house` over
// min(lo_hz, split_hz) ... hi_hz, placing peaks from `split_hz` up and boosting no weighted point
// by more than `max_boost_db`. Nothing when no point in the range keeps a weight.
std::optional<Fit> fit_leveled(const Target& target, unsigned count, House house, bool shelves,
                               const Shaping& shaping, std::span<const Band> bands, float max_boost_db,
                               float split_hz, float lo_hz, float hi_hz, FitWhat what);

}  // namespace engine::eqfit
