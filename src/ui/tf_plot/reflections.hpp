#pragma once
// The comb each reflection leaves on a magnitude curve: fitted per arrival after the
// strongest one and taken out, strongest reflection first.
#include <span>
#include <vector>

#include "src/engine/tf/records.hpp"

namespace ui::tf_plot {

inline constexpr float DB_PER_NEPER = 8.686f;
inline constexpr float MAX_REFLECTION_RATIO = 0.95f;  // never a full notch: levels stay finite
inline constexpr std::size_t MAX_REFLECTIONS = 16;    // only the strongest are fitted

// One arrival's ripple at one point: amplitude in dB and phase in radians; (0, 0) unfitted.
struct Fit {
  float amplitude = 0;
  float phase = 0;
  friend bool operator==(const Fit&, const Fit&) = default;
};

struct Reflections {
  std::vector<std::vector<Fit>> fits;      // per arrival in list order, each as long as the curve
  std::vector<engine::tf::Point> cleaned;  // the curve with the fitted ripples taken out
};

Reflections reflections_out(std::span<const engine::tf::Point> points,
                            std::span<const engine::tf::Arrival> arrivals, float threshold);

// Cleaned level minus input level, one per input point.
std::vector<float> reflection_db(std::span<const engine::tf::Point> points,
                                 std::span<const engine::tf::Arrival> arrivals, float threshold);

// Index of the strongest arrival: the highest level, the last of equal ones. arrivals not empty.
std::size_t strongest(std::span<const engine::tf::Arrival> arrivals);

// The level change that takes one fitted ripple out at frequency `hz` for a delay of `tau` s.
float removal_db(const Fit& fit, float hz, float tau);

}  // namespace ui::tf_plot
