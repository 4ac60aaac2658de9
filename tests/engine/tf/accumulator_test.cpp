#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "src/engine/tf/accumulator.hpp"
#include "src/engine/tf/transfer_function.hpp"
#include "tests/engine/tf/signals.hpp"

namespace engine::tf {
namespace {

using namespace testing;

constexpr float FS = 48000.0f;

// A layer of 1024 points whose microphone is the reference scaled by gain and
// delayed by `delay` samples, fed with `frames` frames.
TransferFunction measured(float gain, std::size_t delay, unsigned seed, std::size_t frames = 8) {
  const auto ref = white_noise(1024 + 512 * (frames - 1), seed);
  auto mic = delayed(ref, delay);
  for (auto& v : mic) v *= gain;
  TransferFunction layer(1024, 4, FS);
  layer.push(mic, ref);
  return layer;
}

TEST(Accumulator, ConfidenceGrowsWithWeightUpToTarget) {
  const auto layer = measured(2.0f, 0, 1);
  Accumulator acc(1024, 0.5f, 8.0f);  // target 2A with A = 4
  EXPECT_EQ(acc.bin(100), GridValue{}) << "nothing added yet";

  acc.add(layer, 4);  // coherence 1 per frame: W = A
  EXPECT_NEAR(acc.bin(100).c, 0.5f, 1e-4f);
  EXPECT_NEAR(std::abs(acc.bin(100).h), 2.0f, 1e-4f);
  acc.add(layer, 4);  // W = 2A
  EXPECT_NEAR(acc.bin(100).c, 1.0f, 1e-4f);
  acc.add(layer, 1);
  EXPECT_EQ(acc.bin(100).c, 1.0f) << "saturates";

  acc.clear();
  EXPECT_EQ(acc.bin(100), GridValue{});
}

// A layer of 8 points whose every bin reads exactly (h, 1): Sxx = 1, Syy = |h|^2,
// Sxy = h, two frames averaged.
TransferFunction reading(std::complex<float> h) {
  TransferFunction layer(8, 2, FS);
  std::fill(layer.sxx.begin(), layer.sxx.end(), 1.0f);
  std::fill(layer.syy.begin(), layer.syy.end(), std::norm(h));
  std::fill(layer.sxy.begin(), layer.sxy.end(), h);
  layer.weight_sq = 0.5f;
  layer.frames = 2;
  return layer;
}

// bins() fills a whole view in one pass: it gives bin(k) bit for bit, also for sums that are
// zero, huge or not finite and for weights that are none, negative or not finite.
TEST(Accumulator, AllBinsAtOnceAreEachBinBitForBit) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float big = std::numeric_limits<float>::max();
  const struct {
    std::complex<float> sum;
    float power, weight;
  } odd[] = {{{0.3f, -0.7f}, 0.9f, 1.5f},
             {{0, 0}, 0.4f, 2.0f},
             {{1, 1}, 1, 0},
             {{1, 1}, 1, -1},
             {{1, 1}, 1, nan},
             {{1, 1}, 1, inf},
             {{inf, 1}, 1, 2},
             {{nan, 0}, 1, 2},
             {{1, -inf}, inf, 2},
             {{big, big}, big, 0.5f},
             {{3, 4}, 25, 1e-39f},
             {{3, 4}, -1, 2},
             {{-2, 0}, 4, 20},
             {{inf, nan}, 1, 2},
             {{-inf, inf}, 1, 2}};
  Accumulator acc(2 * 64, 0.5f, 8.0f);
  std::uint32_t x = 99;
  for (std::size_t k = 0; k < acc.weight.size(); ++k) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    const float r = float(x) / 4294967296.0f;
    acc.sum[k] = {r - 0.5f, 0.25f - r};
    acc.power[k] = r;
    acc.weight[k] = 12.0f * r;  // past the target from 2/3 on
  }
  for (std::size_t i = 0; i < std::size(odd); ++i) {
    acc.sum[3 * i] = odd[i].sum;
    acc.power[3 * i] = odd[i].power;
    acc.weight[3 * i] = odd[i].weight;
  }
  std::vector<GridValue> all(acc.weight.size() + 3, GridValue{{9, 9}, 9});
  acc.bins(all);
  const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
  for (std::size_t k = 0; k < all.size(); ++k) {
    const GridValue one = acc.bin(k);
    EXPECT_EQ(bits(all[k].h.real()), bits(one.h.real())) << k;
    EXPECT_EQ(bits(all[k].h.imag()), bits(one.h.imag())) << k;
    EXPECT_EQ(bits(all[k].c), bits(one.c)) << k;
  }
}

TEST(Accumulator, MagnitudeIsPowerAverageAndPhaseVectorAverage) {
  struct Case {
    float first, second;
    std::complex<float> want;
  };
  const Case cases[] = {
      // Equal magnitudes of opposite phase cancel the vector average: (a, 0).
      {2.0f, -2.0f, {2.0f, 0.0f}},
      // The vector average -1 gives the phase, the mean power (1 + 9) / 2 the size.
      {1.0f, -3.0f, {-std::sqrt(5.0f), 0.0f}},
      {1.0f, 3.0f, {std::sqrt(5.0f), 0.0f}},
  };
  for (const auto& [first, second, want] : cases) {
    Accumulator acc(8, 0.5f, 4.0f);
    acc.add(reading(first), 1);
    acc.add(reading(second), 1);
    for (std::size_t k = 0; k < 4; ++k) {
      const auto [h, c] = acc.bin(k);
      EXPECT_NEAR(std::abs(h - want), 0.0f, 1e-5f) << first << " and " << second << ", bin " << k;
      EXPECT_EQ(c, 0.5f);
    }
  }
}

TEST(Accumulator, BinsBelowTheThresholdAreNotAdded) {
  // Uncorrelated channels: coherence near 0 everywhere.
  const auto ref = white_noise(1024 + 512 * 199, 6);
  const auto mic = white_noise(ref.size(), 7);
  TransferFunction layer(1024, 32, FS);
  layer.push(mic, ref);
  Accumulator acc(1024, 0.5f, 8.0f);
  acc.add(layer, 3);
  for (std::size_t k = 0; k < 512; ++k) ASSERT_EQ(acc.weight[k], 0.0f) << "bin " << k;
}

TEST(Accumulator, ShiftTurnsAddedResponsesBackIntoPlace) {
  // The layer was reset one sample short of the true delay; a shift of 1 turns
  // the extra linear phase e^(-2 pi i k / N) away.
  const auto layer = measured(1.0f, 1, 8);
  Accumulator acc(1024, 0.5f, 8.0f);
  acc.shift = 1;
  acc.add(layer, 1);
  for (const std::size_t k : {1u, 100u, 511u}) {
    const auto raw = layer.bin(k).h;
    const float want = -2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / 1024.0f;
    EXPECT_NEAR(std::remainder(std::arg(raw) - want, 2 * std::numbers::pi_v<float>), 0.0f, 1e-3f)
        << "bin " << k;
    // A one-sample misalignment inside the frames costs a little coherence and size.
    EXPECT_NEAR(std::abs(acc.bin(k).h - std::complex<float>(1.0f, 0.0f)), 0.0f, 3e-3f) << "bin " << k;
  }
}

TEST(Accumulator, AChangedShiftTurnsByTheNewShift) {
  // The tracker moves the shift while accumulating: each add turns by the shift of
  // its moment, as separate accumulators with fixed shifts would.
  const auto layer = measured(1.0f, 3, 9);
  const std::int64_t shifts[] = {1, 3, 0, -2, 3};
  Accumulator moving(1024, 0.5f, 8.0f);
  std::vector<std::complex<float>> want(512);
  for (const std::int64_t s : shifts) {
    moving.shift = s;
    moving.add(layer, 1);
    Accumulator fixed(1024, 0.5f, 8.0f);
    fixed.shift = s;
    fixed.add(layer, 1);
    for (std::size_t k = 0; k < want.size(); ++k) want[k] += fixed.sum[k];
  }
  for (std::size_t k = 0; k < want.size(); ++k) ASSERT_EQ(moving.sum[k], want[k]) << "bin " << k;
}

}  // namespace
}  // namespace engine::tf
