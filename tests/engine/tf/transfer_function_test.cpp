#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <stop_token>
#include <vector>

#include "src/engine/tf/accumulator.hpp"
#include "src/engine/tf/delay.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/transfer_function.hpp"
#include "tests/engine/tf/signals.hpp"
#include "tests/support/allocations.hpp"

namespace engine::tf {
namespace {

using namespace testing;

constexpr float FS = 48000.0f;
constexpr std::size_t DELAY = 360;

// Feeds both channels in 20 ms blocks, as the analyzer does; returns frames counted.
std::size_t feed(TransferFunction& layer, const std::vector<float>& mic, const std::vector<float>& ref,
                 std::size_t block = 960) {
  std::size_t frames = 0;
  for (std::size_t at = 0; at < mic.size(); at += block) {
    const std::size_t n = std::min(block, mic.size() - at);
    frames += layer.push(std::span(mic).subspan(at, n), std::span(ref).subspan(at, n));
  }
  return frames;
}

struct Room {
  std::vector<float> ref;
  std::vector<float> mic;
  Biquad filter = Biquad::peaking(FS, 1000.0, 6.0, 1.0);
};

// Pink noise through 360 samples of delay and a +6 dB peak at 1 kHz.
Room room(std::size_t seconds) {
  Room r;
  r.ref = pink_noise(seconds * 48000, 1);
  r.mic = r.filter.run(delayed(r.ref, DELAY));
  return r;
}

TEST(TransferFunction, MeasuresAKnownDelayAndFilter) {
  const Room r = room(6);
  // The analyzer searches on its last 65536 samples.
  const auto found = find_delay(std::span(r.mic).last(65536), std::span(r.ref).last(65536), FS);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->samples, DELAY);
  EXPECT_GT(found->quality, 6.0f);

  TransferFunction layer(16384, 8, FS);
  layer.reset(found->samples);
  EXPECT_GT(feed(layer, r.mic, r.ref), 20u);

  const double df = FS / 16384.0;
  for (const float f : point_freq()) {
    if (f < 40.0f || f > 18000.0f) continue;
    const auto k = static_cast<std::size_t>(std::lround(f / df));
    const auto [h, c] = layer.bin(k);
    const auto want = r.filter.response(static_cast<double>(k) * df, FS);
    // Exact delay removal leaves only the windowing's leakage of the filter's
    // short tail: a few thousandths of a dB and hundredths of a degree.
    EXPECT_NEAR(db(std::abs(h)), db(std::abs(want)), 0.02) << f << " Hz";
    EXPECT_NEAR(wrap_deg((std::arg(std::complex<double>(h)) - std::arg(want)) * 180.0 / std::numbers::pi),
                0.0, 0.2)
        << f << " Hz";
    EXPECT_GT(c, 0.999f) << f << " Hz";
  }
  EXPECT_NEAR(db(std::abs(layer.bin(static_cast<std::size_t>(1000.0 / df)).h)), 6.0, 0.05);
}

// Mean coherence over 200 Hz ... 15 kHz of a layer measuring the given microphone.
float mean_coherence(const std::vector<float>& mic, const std::vector<float>& ref, std::size_t delay) {
  TransferFunction layer(4096, 16, FS);
  layer.reset(delay);
  feed(layer, mic, ref);
  const double df = FS / 4096.0;
  double sum = 0;
  std::size_t count = 0;
  for (auto k = static_cast<std::size_t>(200.0 / df); k < static_cast<std::size_t>(15000.0 / df); ++k) {
    sum += layer.bin(k).c;
    ++count;
  }
  return static_cast<float>(sum / static_cast<double>(count));
}

TEST(TransferFunction, CoherenceFallsWithUncorrelatedNoise) {
  const Room r = room(6);
  EXPECT_GT(mean_coherence(r.mic, r.ref, DELAY), 0.999f);

  // Independent noise through the same path, as loud as the signal at every
  // frequency: the true coherence is 1 / (1 + 1) = 0.5. The bias correction keeps
  // the estimate there instead of 0.5 + 0.5 / m.
  const Room other = [] {
    Room o;
    o.ref = pink_noise(6 * 48000, 2);
    o.mic = o.filter.run(delayed(o.ref, DELAY));
    return o;
  }();
  EXPECT_NEAR(mean_coherence(plus(r.mic, other.mic), r.ref, DELAY), 0.5f, 0.04f);

  // Nothing in common at all.
  EXPECT_LT(mean_coherence(other.mic, r.ref, DELAY), 0.08f);
}

TEST(TransferFunction, FramesStartAfterNSamplesThenEveryHop) {
  TransferFunction layer(1024, 4, FS);
  const auto x = white_noise(4096, 5);
  const std::span s(x);
  EXPECT_EQ(layer.push(s.first(1023), s.first(1023)), 0u);
  EXPECT_EQ(layer.push(s.subspan(1023, 1), s.subspan(1023, 1)), 1u);
  EXPECT_EQ(layer.push(s.subspan(1024, 511), s.subspan(1024, 511)), 0u);
  EXPECT_EQ(layer.push(s.subspan(1535, 1), s.subspan(1535, 1)), 1u);
  EXPECT_EQ(layer.frames, 2u);
  EXPECT_EQ(layer.filled, 1024u);
  EXPECT_EQ(layer.push(s.subspan(1536), s.subspan(1536)), 5u);
}

TEST(TransferFunction, BlockSizeDoesNotChangeTheResult) {
  // The frames hold the same samples however the blocks fall, so the averages are the same
  // bit for bit: blocks shorter than a hop, ones that end mid-hop and ones of several hops,
  // with the microphone's first samples dropped so its pending samples differ from the
  // reference's; and a sweep layer, whose hop is its whole frame.
  const auto ref = white_noise(20000, 11);
  const auto mic = plus(delayed(ref, 30), white_noise(20000, 12), 0.3f);
  const auto noise = [] { return TransferFunction(1024, 4, FS); };
  const auto sweep = [] { return TransferFunction::sweep_layer(3000, 2, FS, {300}); };
  for (const auto& make : {std::function<TransferFunction()>(noise), std::function<TransferFunction()>(sweep)}) {
    TransferFunction whole = make();
    whole.reset(30);
    const std::size_t frames = whole.push(mic, ref);
    ASSERT_GE(frames, 3u);
    for (const std::size_t block : {1, 7, 100, 513, 960, 1024, 3001, 7000}) {
      TransferFunction pieces = make();
      pieces.reset(30);
      EXPECT_EQ(feed(pieces, mic, ref, block), frames) << block;
      EXPECT_EQ(pieces.sxx, whole.sxx) << block;
      EXPECT_EQ(pieces.syy, whole.syy) << block;
      EXPECT_EQ(pieces.sxy, whole.sxy) << block;
      EXPECT_EQ(pieces.gated, whole.gated) << block;
      EXPECT_EQ(pieces.mic_queue, whole.mic_queue) << block;
      EXPECT_EQ(pieces.ref_queue, whole.ref_queue) << block;
    }
  }
}

TEST(TransferFunction, ResetRemovesTheDelayFromTheMicrophoneOnly) {
  // Gains far from 1 as well: both channels share one transform, so rounding of
  // the loud channel leaks into the quiet one by about 1e-7 times the level ratio;
  // at 60 dB that is 1e-4 (0.001 dB).
  const auto ref = white_noise(30000, 3);
  for (const float gain : {1.0f, 1000.0f, 0.001f}) {
    auto mic = delayed(ref, 777);
    for (auto& v : mic) v *= gain;
    TransferFunction layer(1024, 4, FS);
    layer.reset(777);
    feed(layer, mic, ref, 333);
    for (std::size_t k = 1; k < 512; ++k) {
      const auto [h, c] = layer.bin(k);
      ASSERT_NEAR(std::abs(h / gain - 1.0f), 0.0f, 3e-4f) << "gain " << gain << ", bin " << k;
      ASSERT_NEAR(c, 1.0f, 1e-4f) << "gain " << gain << ", bin " << k;
    }
  }
}

TEST(TransferFunction, IdenticalChannelsReachFullCoherenceOnTheSecondFrame) {
  const auto x = white_noise(2048, 9);
  const std::span s(x);
  TransferFunction layer(1024, 4, FS);
  layer.push(s.first(1024), s.first(1024));
  EXPECT_EQ(layer.bin(100).c, 0.0f) << "one frame has no coherence to speak of";
  layer.push(s.subspan(1024, 512), s.subspan(1024, 512));
  EXPECT_NEAR(layer.bin(100).c, 1.0f, 1e-4f);
  EXPECT_NEAR(std::abs(layer.bin(100).h), 1.0f, 1e-5f);
}

TEST(TransferFunction, AveragingIsAMeanThenExponential) {
  const auto x = white_noise(1024 + 512 * 40, 4);
  TransferFunction layer(1024, 3, FS);
  const std::span s(x);
  layer.push(s.first(1024), s.first(1024));
  std::vector<float> weights = {layer.weight_sq};
  for (std::size_t at = 1024; at + 512 <= x.size(); at += 512) {
    layer.push(s.subspan(at, 512), s.subspan(at, 512));
    weights.push_back(layer.weight_sq);
  }
  EXPECT_FLOAT_EQ(weights[0], 1.0f);
  EXPECT_FLOAT_EQ(weights[1], 0.5f);
  EXPECT_FLOAT_EQ(weights[2], 1.0f / 3.0f);
  EXPECT_LT(weights[3], 1.0f / 3.0f) << "lambda stays at 1/3 from the fourth frame on";
  EXPECT_NEAR(weights.back(), 0.2f, 1e-4f) << "about 2A - 1 frames effectively averaged";
}

TEST(TransferFunction, FrameWithAnInfinityIsSkipped) {
  auto x = white_noise(4096, 8);
  TransferFunction layer(1024, 4, FS);
  const std::span s(x);
  layer.push(s.first(2048), s.first(2048));
  const auto frames = layer.frames;
  const auto sxx = layer.sxx;
  const auto weight = layer.weight_sq;
  auto mic = std::vector<float>(x.begin() + 2048, x.begin() + 2560);
  mic[100] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(layer.push(mic, s.subspan(2048, 512)), 0u);
  EXPECT_EQ(layer.frames, frames);
  EXPECT_EQ(layer.weight_sq, weight);
  EXPECT_EQ(layer.sxx, sxx);
}

TEST(TransferFunction, BinsBelowTheReferenceFloorReadAsZero) {
  // A reference that is one bin-centred sine: away from it the reference
  // spectrum is rounding noise while the microphone still has noise.
  std::vector<float> ref(8192);
  for (std::size_t i = 0; i < ref.size(); ++i) {
    ref[i] = std::sin(2.0f * std::numbers::pi_v<float> * 64.0f * static_cast<float>(i) / 1024.0f);
  }
  const auto mic = plus(ref, white_noise(8192, 6), 0.1f);
  TransferFunction layer(1024, 4, FS);
  layer.push(mic, ref);
  EXPECT_EQ(layer.bin(300), GridValue{});
  EXPECT_GT(layer.syy[300], 1e-12f);
  EXPECT_NEAR(std::abs(layer.bin(64).h), 1.0f, 0.05f);
  EXPECT_EQ(layer.bin(512), GridValue{}) << "bins at or above N/2 are not kept";
}

// Plans measured in the background are taken between pushes: the noise and sweep layers run on
// them from then on, and their averages stay those of estimated plans to float rounding.
TEST(TransferFunction, MeasuredPlansTakenBetweenPushesKeepTheAverages) {
  // Lengths no other test shares: the shared plans are the whole process's.
  constexpr std::size_t N = 1280, PERIOD = 2400;
  const auto ref = white_noise(PERIOD * 8, 21);
  const auto mic = plus(delayed(ref, 30), white_noise(PERIOD * 8, 22), 0.3f);
  TransferFunction noise[] = {TransferFunction(N, 4, FS), TransferFunction(N, 4, FS)};
  TransferFunction sweep[] = {TransferFunction::sweep_layer(PERIOD, 2, FS, {300}),
                              TransferFunction::sweep_layer(PERIOD, 2, FS, {300})};
  const std::size_t half = mic.size() / 2;
  const auto push = [&](std::size_t from, std::size_t to) {
    const auto m = std::span(mic).subspan(from, to - from);
    const auto r = std::span(ref).subspan(from, to - from);
    for (auto* layer : {&noise[0], &noise[1], &sweep[0], &sweep[1]})
      feed(*layer, {m.begin(), m.end()}, {r.begin(), r.end()});
  };
  push(0, half);

  const struct {
    std::size_t n;
    std::vector<plan::Direction> directions;
  } measured[] = {{N, {plan::Direction::Forward}},
                  {PERIOD, {plan::Direction::Forward, plan::Direction::Inverse}}};
  for (const auto& m : measured) {
    const auto wisdom = plan::measure_aside(m.n, m.directions, std::size_t{1} << 20, std::stop_token{});
    ASSERT_TRUE(wisdom && plan::import_wisdom(*wisdom)) << m.n;
    for (const auto d : m.directions) plan::share(plan::from_wisdom(m.n, d));
  }
  noise[1].take_best_plans();
  sweep[1].take_best_plans();
  ASSERT_EQ(noise[0].fft->rigor(), plan::Rigor::Estimate);
  ASSERT_EQ(noise[1].fft->rigor(), plan::Rigor::Measure);
  ASSERT_EQ(sweep[1].fft->rigor(), plan::Rigor::Measure);
  ASSERT_EQ(sweep[1].inverse->rigor(), plan::Rigor::Measure);
  push(half, mic.size());

  for (const auto* pair : {noise, sweep}) {
    const TransferFunction& estimated = pair[0];
    const TransferFunction& taken = pair[1];
    ASSERT_EQ(estimated.frames, taken.frames);
    for (std::size_t k = 1; k < estimated.size / 2; ++k) {
      EXPECT_NEAR(taken.sxx[k], estimated.sxx[k], 1e-5f * estimated.sxx[k]) << k;
      EXPECT_NEAR(taken.syy[k], estimated.syy[k], 1e-5f * estimated.syy[k]) << k;
      EXPECT_NEAR(std::abs(taken.sxy[k] - estimated.sxy[k]), 0.0f, 1e-5f * std::abs(estimated.sxy[k]) + 1e-9f)
          << k;
    }
  }
  ASSERT_EQ(sweep[0].gated.size(), sweep[1].gated.size());
  for (std::size_t k = 1; k < sweep[0].gated.size(); ++k)
    EXPECT_NEAR(std::abs(sweep[1].gated[k] - sweep[0].gated[k]), 0.0f,
                1e-4f * std::abs(sweep[0].gated[k]) + 1e-6f)
        << k;
}

// Once running, the analyzer's per-pass work allocates nothing: noise and sweep frames
// (plans and work buffers made with the layer) and accumulating, also after the shift moves.
TEST(TransferFunction, RunningLayersAndAccumulatorsAllocateNothing) {
  constexpr std::size_t PERIOD = 4800;
  const auto ref = white_noise(PERIOD * 6, 3);
  const auto mic = delayed(ref, 12);
  TransferFunction noise(1024, 4, FS);
  Accumulator acc(1024, 0.0f, 8.0f);
  TransferFunction sweep = TransferFunction::sweep_layer(PERIOD, 2, FS, {300, 600});
  const auto pass = [&](std::size_t at) {
    const auto m = std::span(mic).subspan(at, PERIOD);
    const auto r = std::span(ref).subspan(at, PERIOD);
    std::size_t frames = 0;
    for (std::size_t b = 0; b < PERIOD; b += 960) frames += noise.push(m.subspan(b, 960), r.subspan(b, 960));
    acc.add(noise, frames);
    return sweep.push(m, r);
  };
  acc.shift = 3;
  pass(0);
  ASSERT_EQ(pass(PERIOD), 1u) << "the sweep layer's first frame";

  test_support::Allocations counted;
  for (std::size_t p = 2; p < 6; ++p) {
    acc.shift = static_cast<std::int64_t>(p) - 3;  // -1, 0, 1, 2
    EXPECT_EQ(pass(p * PERIOD), 1u);
  }
  EXPECT_EQ(counted.count(), 0u);
  EXPECT_EQ(sweep.harmonics.size(), 2u);
}

}  // namespace
}  // namespace engine::tf
