#pragma once
// Plain records that carry curves, grid values and impulse-response arrivals.

#include <complex>
#include <cstdint>

#include "src/kvn/kvn.hpp"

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

inline auto kvn_record(kvn::tag<Point>) {
  return kvn::record("Point", kvn::field("freq", &Point::freq), kvn::field("mag_db", &Point::mag_db),
                     kvn::field("phase_deg", &Point::phase_deg), kvn::field("coherence", &Point::coherence));
}

// One arrival of an impulse response: time from time zero and level re the peak.
struct Arrival {
  float ms = 0;
  float db = 0;
  friend bool operator==(const Arrival&, const Arrival&) = default;
};

inline auto kvn_record(kvn::tag<Arrival>) {
  return kvn::record("Arrival", kvn::field("ms", &Arrival::ms), kvn::field("db", &Arrival::db));
}

// Frequency weighting of the sound-level display.
enum class Weighting : std::uint8_t { Z = 0, A = 1, C = 2 };

constexpr auto kvn_enum(kvn::tag<Weighting>) {
  return kvn::enumeration<Weighting>("Weighting")
      .variant(Weighting::Z, "Z")
      .variant(Weighting::A, "A")
      .variant(Weighting::C, "C");
}

// A complex response with its confidence (coherence) at one bin or grid point.
struct GridValue {
  std::complex<float> h{};
  float c = 0;
  friend bool operator==(const GridValue&, const GridValue&) = default;
};

}  // namespace engine::tf
