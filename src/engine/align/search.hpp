#pragma once
// The data of one delay search between two traces, reduced once so that each trial delay
// costs one pass over at most 240 terms.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "src/engine/align/points.hpp"

namespace engine::align {

struct Term {
  std::complex<float> cross;   // w conj(A) B over the overlap; 0 elsewhere
  float freq = 0;              // Hz
  std::complex<float> phasor;  // w conj(A) B / (|A| |B|) over the confident points; 0 elsewhere
};

// At one delay: R, the overlap's in-phase cross power, and C, how consistent the phase
// difference is across frequency (1: one straight line of delay).
struct Score {
  float r = 0;
  float c = 0;
};

struct Search {
  std::vector<Term> terms;
  float energy = 0;  // sum of w (|A|^2 + |B|^2) over the overlap
  float weight = 0;  // sum of w over the confident points that gave a phasor

  static Search make(std::span<const Pair> overlap, std::span<const Pair> confident);

  // Scores with B moved by (offset + d) / fs seconds, for d = from ... to (empty when from > to).
  // `offset` is B's bulk delay minus A's, in samples.
  std::vector<Score> scores(double offset, float fs, std::int64_t from, std::int64_t to) const;

  Score score(double offset, float fs, std::int64_t d) const;
};

}  // namespace engine::align
