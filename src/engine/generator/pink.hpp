#pragma once
// Pink noise: a 32-bit xorshift's white noise through a three-pole filter, made in blocks.
#include <array>
#include <cstddef>
#include <cstdint>

namespace engine::generator {

// The noise is made a block at a time, so that each sample is the same whatever the buffers
// are: within a block four runs of the xorshift go side by side (each starts where the one
// before would end), and the filter advances four samples a step. What a buffer leaves of a
// block waits, filtered but not yet scaled, for the next one.
struct PinkNoise {
  static constexpr std::size_t block = 64;
  std::uint32_t state = 0x9E3779B9u;             // the xorshift at the end of the last block made
  std::array<float, 4> poles{};                  // the filter's three poles (and a spare lane)
  alignas(16) std::array<float, block> ahead{};  // the rest of the last block made
  std::size_t ahead_at = block;                  // its next sample

  // The next `n` samples times `scale`, each held to [−1, 1].
  void render(float* out, std::size_t n, float scale);
};

}  // namespace engine::generator
