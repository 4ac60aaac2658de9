#pragma once
// Long-term coherence-weighted average of one layer's transfer function: the
// magnitude is the weighted power average, the phase that of the weighted vector
// average, and the confidence grows with the total weight up to `target`.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "src/engine/tf/records.hpp"
#include "src/engine/tf/thresholds.hpp"
#include "src/engine/tf/transfer_function.hpp"

namespace engine::tf {

struct Accumulator {
  std::vector<std::complex<float>> sum;  // size / 2: sum of w H
  std::vector<float> power;              // sum of w |H|^2
  std::vector<float> weight;             // sum of w
  std::size_t size = 0;
  std::int64_t shift = 0;  // samples by which added responses are turned (drift tracking)
  float threshold = 0;     // coherence a bin needs to be added
  float target = 1;        // total weight for full confidence

  Accumulator(std::size_t size, float threshold, float target);

  // Adds the layer's current bins `repeats` times, each weighted by its coherence.
  void add(const TransferFunction& layer, std::size_t repeats);

  // (H, confidence) of bin k; (0, 0) where nothing was added or k is out of range.
  GridValue bin(std::size_t k) const;
  // bin(k) of every k < out.size(), in one pass.
  void bins(std::span<GridValue> out) const;

  void clear();

 private:
  // e^(i 2 pi k shift / size) per bin for the shift it was made for: the shift
  // changes every few seconds at most, so the turn is not recomputed per frame.
  void turn_for(std::int64_t shift);
  std::vector<std::complex<float>> roots_;  // e^(i 2 pi t / size), t = 0 ... size - 1, made on first use
  std::vector<std::complex<float>> rotation_;
  std::int64_t rotation_shift_ = 0;
};

}  // namespace engine::tf
