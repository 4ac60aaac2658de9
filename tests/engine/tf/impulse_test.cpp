/*
 * Follows an impulse response from the bins of a transfer function through its coherence-weighted
 * envelope to the display: 600 columns, a list of arrivals and the time span shown. The first
 * display test runs the whole path, in which the delay found between the recordings is set on the
 * layer before any samples are pushed, so that the direct sound lands at time zero. The others
 * feed each stage hand-made impulses, tones or noise and compare with worked numbers or a slow
 * transform. Sample 0 is time zero throughout, and times before it sit at the end of the buffer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "src/engine/tf/delay.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/impulse.hpp"
#include "src/engine/tf/magnitude.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/transfer_function.hpp"
#include "tests/engine/tf/signals.hpp"

namespace engine::tf {
namespace {

using namespace testing;

constexpr float FS = 48000.0f;

// The real impulse response of a layer's kept bins (conjugate-symmetric spectrum).
std::vector<float> impulse_of(const TransferFunction& layer) {
  const std::size_t n = layer.size;
  plan::Buffer spectrum(n);
  for (std::size_t k = 1; k < n / 2; ++k) {
    spectrum[k] = layer.bin(k).h;
    // The mirrored conjugate makes the inverse transform real, so dropping the imaginary part
    // below loses nothing.
    spectrum[n - k] = std::conj(spectrum[k]);
  }
  spectrum[0] = layer.bin(0).h;
  plan::get(n, plan::Direction::Inverse)->execute(spectrum);
  std::vector<float> h(n);
  // The inverse plan does not scale its result, hence the division by n.
  for (std::size_t i = 0; i < n; ++i) h[i] = spectrum[i].real() / static_cast<float>(n);
  return h;
}

// Takes the nearest bin for each grid point: 1 kHz in a 16384-point layer is 341.33, so bin 341.
// The highest point, 20 kHz, gives bin 6827, still below the 8192 bins kept.
std::vector<float> grid_coherence(const TransferFunction& layer) {
  std::vector<float> c;
  for (const float f : point_freq())
    c.push_back(layer.bin(static_cast<std::size_t>(std::lround(f * layer.size / FS))).c);
  return c;
}

TEST(ImpulseView, ShowsTheDirectSoundAndAReflection) {
  // Direct sound after 360 samples, a reflection 5 ms (240 samples) later at half the level.
  const auto ref = pink_noise(4 * 48000, 21);
  const auto mic = delayed(plus(ref, delayed(ref, 240), 0.5f), 360);
  const auto found = find_delay(std::span(mic).last(65536), std::span(ref).last(65536), FS);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->samples, 360u) << "the direct sound, not the later reflection";

  TransferFunction layer(16384, 8, FS);
  // The lag has to be set before the push, as the samples are paired with it; without it the
  // direct sound would appear at 7.5 ms.
  layer.reset(found->samples);
  layer.push(mic, ref);
  const auto envelope = confident_envelope(impulse_of(layer), grid_coherence(layer), FS);
  const auto [view, arrivals] = ir_display(envelope, FS);

  // Arrivals are rounded, which is why they can be compared exactly: 240 samples are 5 ms, and
  // half the level is -6.02 dB, given as -6.
  const std::vector<Arrival> want = {{0.0f, 0.0f}, {5.0f, -6.0f}};
  EXPECT_EQ(arrivals, want);
  ASSERT_EQ(view.size(), 600u);
  // 40 ms shown (2016 samples from -2 ms): time zero in column 28, 5 ms in column 100.
  EXPECT_EQ(ir_span_ms(envelope, FS), 40.0f);
  EXPECT_EQ(view[28], 0.0f);
  EXPECT_NEAR(view[100], -6.02f, 0.1f);
  EXPECT_LT(view[300], -40.0f);
}

// An envelope of n samples with the given (sample, level) impulses.
std::vector<float> impulses(std::size_t n, std::vector<std::pair<std::size_t, float>> at) {
  std::vector<float> x(n, 0.0f);
  for (const auto& [i, v] : at) x[i] = v;
  return x;
}

TEST(ImpulseView, PicksAtMostSixArrivalsAQuarterMillisecondApart) {
  struct Case {
    const char* what;
    std::vector<float> x;
    std::vector<Arrival> want;
  };
  // Arrivals come in order of time, with levels relative to the strongest one, wherever it sits.
  // Of two within a quarter millisecond (12 samples) the stronger stays, and of seven equal ones
  // the first six. Index 47952 is 48 samples before zero, so -1 ms. A level of 0.063 is -24.01 dB
  // and is kept, 0.05 is -26.02 dB and is dropped.
  const Case cases[] = {
      {"one impulse", impulses(48000, {{0, 1.0f}}), {{0.0f, 0.0f}}},
      {"0.1 ms apart", impulses(48000, {{0, 0.9f}, {5, 1.0f}}), {{0.1f, 0.0f}}},
      {"seven equal 1 ms apart",
       impulses(48000,
                {{0, 1.0f}, {48, 1.0f}, {96, 1.0f}, {144, 1.0f}, {192, 1.0f}, {240, 1.0f}, {288, 1.0f}}),
       {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.0f}, {4.0f, 0.0f}, {5.0f, 0.0f}}},
      {"before time zero and -24 dB later",
       impulses(48000, {{47952, 1.0f}, {0, 0.5f}, {100, 0.063f}}),
       {{-1.0f, 0.0f}, {0.0f, -6.0f}, {2.1f, -24.0f}}},
      {"below -25 dB", impulses(48000, {{0, 1.0f}, {100, 0.05f}}), {{0.0f, 0.0f}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ir_display(c.x, FS).arrivals, c.want) << c.what;
}

TEST(ImpulseView, ColumnsAreLevelsReThePeakClampedToSixtyDb) {
  const auto [view, arrivals] = ir_display(impulses(48000, {{0, 1.0f}, {960, 0.1f}}), FS);
  ASSERT_EQ(view.size(), 600u);
  // 2016 samples in 600 columns: time zero (sample 96) in column 28, 20 ms in column 314.
  for (std::size_t c = 0; c < 600; ++c) {
    // A column covers 3.36 samples, so sample 96 + 960 = 1056 falls in column 1056 / 3.36 = 314.
    // Silence reads -60 rather than minus infinity.
    const float want = c == 28 ? 0.0f : c == 314 ? -20.0f : -60.0f;
    EXPECT_NEAR(view[c], want, 1e-4f) << "column " << c;
  }
}

TEST(ImpulseView, EmptyOrSilentGivesNothing) {
  EXPECT_TRUE(ir_display(std::vector<float>{}, FS).view.empty());
  const auto silent = ir_display(std::vector<float>(48000, 0.0f), FS);
  EXPECT_TRUE(silent.view.empty());
  EXPECT_TRUE(silent.arrivals.empty());
}

TEST(ImpulseSpan, EndsWhereTheTailFallsTwelveDecibelsBelowThePeak) {
  std::vector<float> decay(48000);
  for (std::size_t i = 0; i < decay.size(); ++i) decay[i] = std::exp(-static_cast<float>(i) / 24000.0f);
  struct Case {
    const char* what;
    std::vector<float> x;
    float want;
  };
  // In the echo cases the span is the smallest of 40, 80, 160 and 320 ms that holds the last
  // strong echo: 50 ms needs 80, 200 ms needs 320. Echoes at 0.5 are only 6 dB down and count. The
  // first response lasts just 146 ms and gets the shortest span whatever it holds, and so does a
  // smooth decay without distinct echoes.
  const Case cases[] = {
      {"shorter than 160 ms", impulses(7000, {{0, 1.0f}, {1000, 0.9f}}), 40.0f},
      {"impulse at zero", impulses(48000, {{0, 1.0f}}), 40.0f},
      {"only peak at 100 ms", impulses(30720, {{4800, 1.0f}}), 160.0f},
      {"echo at 50 ms", impulses(48000, {{0, 1.0f}, {2400, 0.5f}}), 80.0f},
      {"smooth slow decay", decay, 40.0f},
      {"echoes up to 200 ms", impulses(48000, {{0, 1.0f}, {2400, 0.5f}, {4800, 0.5f}, {9600, 0.5f}}), 320.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(ir_span_ms(c.x, FS), c.want) << c.what;
}

// |analytic signal| of x from a slow double-precision DFT.
std::vector<double> slow_envelope(const std::vector<float>& x) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> spectrum = slow_dft({x.begin(), x.end()}, -1);
  // Doubles the positive frequencies and clears the negative ones; DC and, for even n, the Nyquist
  // bin have no mirror image and keep their weight. For n = 97 bins 1 to 48 are doubled and 49 to
  // 96 cleared.
  for (std::size_t k = 1; k < n; ++k) spectrum[k] *= 2 * k < n ? 2.0 : (2 * k == n ? 1.0 : 0.0);
  const auto analytic = slow_dft(spectrum, 1);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::abs(analytic[i]) / static_cast<double>(n);
  return out;
}

TEST(ConfidentEnvelope, FullCoherenceGivesThePlainEnvelope) {
  // An even and an odd length, since only the even one has a Nyquist bin.
  for (const std::size_t n : {128u, 97u}) {
    const auto x = white_noise(n, static_cast<unsigned>(n));
    const auto got = confident_envelope(x, std::vector<float>(240, 1.0f), FS);
    const auto want = slow_envelope(x);
    ASSERT_EQ(got.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "n " << n << " sample " << i;
  }
}

TEST(ConfidentEnvelope, FadesOutFrequenciesOfPoorCoherence) {
  // 93.75 Hz and 6 kHz, both whole periods of 4096 samples; coherence 0.1 up to
  // 1 kHz and 0.9 above keeps only the 6 kHz tone, whose envelope is flat.
  const std::size_t n = 4096;
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / FS;
    x[i] = std::sin(2 * std::numbers::pi_v<float> * 93.75f * t) +
           0.5f * std::sin(2 * std::numbers::pi_v<float> * 6000.0f * t);
  }
  std::vector<float> coherence(240, 0.9f);
  for (std::size_t g = 0; point_freq()[g] < 1000.0f; ++g) coherence[g] = 0.1f;
  for (const float v : confident_envelope(x, coherence, FS)) ASSERT_NEAR(v, 0.5f, 1e-4f);

  // Poor coherence everywhere must leave exact zeros, not a small remainder.
  for (const float v : confident_envelope(x, std::vector<float>(240, 0.2f), FS)) ASSERT_EQ(v, 0.0f);
}

TEST(ConfidentEnvelope, CoherenceOffTheGridLeavesTheInput) {
  const auto x = white_noise(256, 5);
  // A list that does not match the grid switches the step off entirely: the signal itself comes
  // back, signs included, not its envelope.
  EXPECT_EQ(confident_envelope(x, std::vector<float>(239, 1.0f), FS), x);
  EXPECT_TRUE(confident_envelope(std::vector<float>{}, std::vector<float>(240, 1.0f), FS).empty());
}

// The analyzer makes the envelope of its longest layer from the layer's bins: the same as the
// envelope of the impulse response those bins give, DC and Nyquist left out.
TEST(ConfidentEnvelope, FromBinsIsTheEnvelopeOfTheirResponse) {
  const std::size_t n = 4096;
  std::mt19937 rng(11);
  std::normal_distribution<float> g;
  std::vector<GridValue> bins(n / 2);
  // Bin 0 gets a random value too, but is not copied into the spectrum below, so the version
  // working from bins has to ignore it.
  for (auto& b : bins) b = {{g(rng), g(rng)}, 1.0f};
  plan::Buffer full(n);
  for (std::size_t k = 1; k < n / 2; ++k) {
    full[k] = bins[k].h;
    full[n - k] = std::conj(bins[k].h);
  }
  plan::get(n, plan::Direction::Inverse)->execute(full);
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = full[i].real() / static_cast<float>(n);

  std::vector<float> fading(240);
  // A sawtooth from 0 to 1 over every 8 grid points, so the weights rise and drop many times
  // across the spectrum.
  for (std::size_t i = 0; i < fading.size(); ++i) fading[i] = static_cast<float>(i % 8) / 7.0f;
  // The list of 239 entries covers the fallback: there the bins must yield the plain response
  // itself.
  for (const auto& coherence : {fading, std::vector<float>(240, 1.0f), std::vector<float>(239, 1.0f)}) {
    const auto want = confident_envelope(x, coherence, FS);
    const auto got = confident_envelope(n, bins, coherence, FS);
    ASSERT_EQ(got.size(), n);
    float peak = 0;
    // In the fallback case the values can be negative, hence the absolute value when finding the
    // peak that scales the tolerance.
    for (const float v : want) peak = std::max(peak, std::abs(v));
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_NEAR(got[i], want[i], 1e-5f * peak) << coherence.size() << " entries, sample " << i;
  }
  EXPECT_TRUE(confident_envelope(0, {}, std::vector<float>(240, 1.0f), FS).empty());
}

TEST(Magnitude, IsTheLibrarysAbsEverywhere) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  // An infinite part gives infinity even beside a NaN, as hypot does; a NaN beside a finite part
  // gives NaN.
  const std::complex<float> cases[] = {
      {3.0f, 4.0f},   {0.1f, -0.7f},    {0.0f, 0.0f},
      {-0.0f, 2.5f},  {1e-30f, 1e-30f},  // a float square would underflow to 0
      {3e38f, 3e38f},                    // overflows to infinity as hypotf does
      {1e19f, 1e19f},                    // a float square would overflow, the magnitude does not
      {inf, nan},     {nan, 1.0f},      {-inf, 0.0f}};
  for (const auto z : cases) {
    const float got = magnitude(z);
    const float want = std::abs(z);
    // NaN is unequal to itself, so it needs its own check.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << z;
    } else {
      EXPECT_EQ(got, want) << z;
    }
  }
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> part(-1.0f, 1.0f);
  for (int i = 0; i < 100000; ++i) {
    // Scaling one part by 2^-20 up to 2^19 covers both nearly equal parts and ones so far apart
    // that the smaller hardly matters.
    const std::complex<float> z(part(rng), part(rng) * std::ldexp(1.0f, i % 40 - 20));
    ASSERT_EQ(magnitude(z), std::abs(z)) << z;
  }
}

}  // namespace
}  // namespace engine::tf
