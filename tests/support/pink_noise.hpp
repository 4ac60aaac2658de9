#pragma once
// A seeded pink-noise signal for benchmarks that feed an analysis by hand.
#include <cstddef>
#include <random>
#include <vector>

namespace test_support {

// Pink noise from Paul Kellet's economy filter over seeded white noise.
inline std::vector<float> pink(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> white(0.0f, 1.0f);
  std::vector<float> out(n);
  float b0 = 0, b1 = 0, b2 = 0;
  for (auto& v : out) {
    const float w = white(rng);
    b0 = 0.99765f * b0 + w * 0.0990460f;
    b1 = 0.96300f * b1 + w * 0.2965164f;
    b2 = 0.57000f * b2 + w * 1.0526913f;
    v = 0.05f * (b0 + b1 + b2 + w * 0.1848f);
  }
  return out;
}

}  // namespace test_support
