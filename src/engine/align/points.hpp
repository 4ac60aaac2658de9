#pragma once
// Which grid points of two traces an alignment may use, and their responses side by side.
#include <complex>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "src/engine/trace/trace.hpp"

namespace engine::align {

// One grid point taking part, with its weight.
struct Weighted {
  std::size_t k = 0;
  float w = 0;
  friend bool operator==(const Weighted&, const Weighted&) = default;
};

using Points = std::vector<Weighted>;

// One grid point with both responses: a is the reference's, b the moved trace's.
struct Pair {
  std::size_t k = 0;
  std::complex<float> a;
  std::complex<float> b;
  float w = 0;
};

struct Overlap {
  Points points;
  float lo_hz = 0;
  float hi_hz = 0;
};

// Given both levels in dB and the smaller of the two confidences: the point's weight when it
// takes part, none when it does not.
using Criterion = std::function<std::optional<float>(float mag_a_db, float mag_b_db, float w)>;

// Whether the trace carries the 240 grid values and confidences the searches read.
bool has_grid(const trace::Trace& t);

// The trace's response at grid point k (its windowed values when it holds them); k must be in range.
std::complex<float> response_at(const trace::Trace& t, std::size_t k);

// 20 log10(max(|h|, 1e-9)).
float level_db(std::complex<float> h);

// Every grid point where both traces reach their gates, weighted by the smaller confidence
// (a NaN confidence gives way to the other).
Points confident(const trace::Trace& a, const trace::Trace& b);

// The confident points the criterion accepts, with the weight it gives.
Points overlap_with(const trace::Trace& a, const trace::Trace& b, const Criterion& accept);

// The confident points where the levels lie within 10, 15 or 20 dB of each other: the
// narrowest tolerance spanning a third of an octave, else the widest giving at least 8 points
// over 15 Hz. None for different or zero sample rates, or a trace without its grid values.
std::optional<Overlap> overlap(const trace::Trace& a, const trace::Trace& b);

// Both responses at each point of the list.
std::vector<Pair> pairs_of(const trace::Trace& a, const trace::Trace& b, std::span<const Weighted> points);

}  // namespace engine::align
