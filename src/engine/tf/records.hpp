#pragma once
// Plain records that carry curves, grid values and impulse-response arrivals.

#include <complex>
#include <cstdint>

namespace engine::tf {

// One point of a curve on the display grid. Equality is numeric field by field,
// so a point holding a NaN differs even from itself.
struct Point {
  float freq = 0;       // Hz, the grid frequency
  float mag_db = 0;     // dB
  float phase_deg = 0;  // -180 ... 180
  float coherence = 0;  // 0 ... 1
  friend bool operator==(const Point&, const Point&) = default;
};

// One arrival of an impulse response: time from time zero and level re the peak.
struct Arrival {
  float ms = 0;
  float db = 0;
  friend bool operator==(const Arrival&, const Arrival&) = default;
};

// Frequency weighting of the sound-level display.
enum class Weighting : std::uint8_t { Z = 0, A = 1, C = 2 };

// A complex response with its confidence (coherence) at one bin or grid point.
struct GridValue {
  std::complex<float> h{};
  float c = 0;
  friend bool operator==(const GridValue&, const GridValue&) = default;
};

}  // namespace engine::tf
