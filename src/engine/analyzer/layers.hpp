#pragma once
// The FFT layers of a run: four noise layers of falling size, or one layer per period of a
// played sweep or chirp, each with its long-term accumulator; and the sample history they need.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/engine/tf/accumulator.hpp"
#include "src/engine/tf/transfer_function.hpp"
#include "src/engine/wire/signal.hpp"

namespace engine::analyzer {

// The longest sweep layer a run takes (about 87 s at 48 kHz): beyond it a run would hold
// gigabytes of spectra.
inline constexpr std::size_t MOST_SWEEP_SAMPLES = std::size_t(1) << 22;

struct Shape {
  bool single = false;     // one sweep layer
  std::size_t period = 0;  // its period in samples
  friend bool operator==(const Shape&, const Shape&) = default;
};

// One sweep layer when a generator plays a sweep (its period) or a chirp (half a second);
// the four noise layers otherwise.
Shape shape_of(bool generator, wire::Signal signal, std::uint32_t fs, float sweep_secs);

// The layer-size scale: the smallest power of two not below round(fs / 48000), at least 1.
std::size_t scale_of(std::uint32_t fs);

// The sizes of the four noise layers at rate fs, largest first.
std::vector<std::size_t> noise_layer_sizes(std::uint32_t fs);

// Samples before time zero of the impulse responses of harmonics 2 ... 5 of the exponential
// sweep (20 Hz up to min(fs / 2, 20 kHz)) a sweep or chirp plays; empty for other signals.
std::vector<std::size_t> harmonic_offsets(wire::Signal signal, std::uint32_t fs, float sweep_secs);

struct LayerSet {
  Shape shape;
  std::vector<tf::TransferFunction> layers;   // largest first
  std::vector<tf::Accumulator> accumulators;  // one per layer
};

// The layers of a shape with their averaging lengths, and their accumulators.
LayerSet build_layers(Shape shape, wire::Signal signal, std::uint32_t fs, float sweep_secs,
                      float average_secs, float coherence_threshold);

// Samples of each stream the history keeps: 65536 x scale for noise; for a sweep one
// period and half a second, within 65536 x scale ... 4.5 s (the upper bound wins where the
// two cross, below about 14.6 kHz).
std::size_t history_length(const Shape& shape, std::uint32_t fs);

}  // namespace engine::analyzer
