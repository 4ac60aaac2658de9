#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <utility>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/transfer_function.hpp"
#include "tests/engine/tf/signals.hpp"

namespace engine::tf {
namespace {

using namespace testing;

constexpr float FS = 48000.0f;
constexpr std::size_t PERIOD = 48000;           // a 1 s sweep
constexpr double LOG_SPAN = 6.907755278982137;  // ln(20000 / 20)

// Periodic exponential sweep 20 Hz ... 20 kHz of amplitude 0.5, starting `lead`
// samples into its period.
std::vector<float> sweep(std::size_t periods, std::size_t lead = 0) {
  std::vector<float> x(periods * PERIOD);
  const double t_sweep = static_cast<double>(PERIOD) / FS;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>((i + lead) % PERIOD) / FS;
    const double phase =
        2.0 * std::numbers::pi * 20.0 * t_sweep / LOG_SPAN * (std::exp(t * LOG_SPAN / t_sweep) - 1.0);
    x[i] = static_cast<float>(0.5 * std::sin(phase));
  }
  return x;
}

// A sweep layer of one period with offsets for harmonic orders 2 ... 5.
TransferFunction sweep_layer() {
  std::vector<std::size_t> offsets;
  for (const int k : {2, 3, 4, 5}) {
    offsets.push_back(
        static_cast<std::size_t>(1.0f * std::log(static_cast<float>(k)) / static_cast<float>(LOG_SPAN) * FS));
  }
  return TransferFunction::sweep_layer(PERIOD, 2, FS, std::move(offsets));
}

// Sweep through x + a x^2, then a +6 dB peak at 1 kHz, then 500 samples of delay.
std::vector<float> distorting_room(const std::vector<float>& x, float a, const Biquad& filter) {
  std::vector<float> y(x);
  for (auto& v : y) v += a * v * v;
  return delayed(filter.run(y), 500);
}

float harmonic(const TransferFunction& layer, std::uint8_t order) {
  for (const auto& [o, level] : layer.harmonics) {
    if (o == order) return level;
  }
  ADD_FAILURE() << "no level for order " << int(order);
  return 0;
}

TEST(SweepLayer, ReportsHarmonicLevelsOfAQuadraticTerm) {
  const auto filter = Biquad::peaking(FS, 1000.0, 0.0, 1.0);
  const auto x = sweep(3);
  std::vector<float> levels;
  for (const float a : {0.0f, 0.02f, 0.2f}) {
    auto layer = sweep_layer();
    layer.reset(500);
    EXPECT_EQ(layer.push(distorting_room(x, a, filter), x), 2u) << "one frame per period after the delay";
    ASSERT_EQ(layer.harmonics.size(), 4u);
    EXPECT_FALSE(layer.acausal);
    levels.push_back(harmonic(layer, 2));
    if (a == 0.2f) { EXPECT_LT(harmonic(layer, 3), levels.back() - 20.0f) << "x^2 makes no third harmonic"; }
  }
  EXPECT_LT(levels[0], -70.0f) << "a linear system shows no distortion";
  // The second harmonic of 0.5 sin is a * 0.25 / 2 re 0.5: -26 dB for a = 0.2.
  EXPECT_NEAR(levels[2], -26.0f, 4.0f);
  EXPECT_NEAR(levels[2] - levels[1], 20.0f, 0.5f) << "ten times the term, 20 dB more";
}

TEST(SweepLayer, GatingRemovesTheDistortionFromTheResponse) {
  const auto filter = Biquad::peaking(FS, 1000.0, 6.0, 1.0);
  const auto x = sweep(3);
  auto layer = sweep_layer();
  layer.reset(500);
  layer.push(distorting_room(x, 0.2f, filter), x);
  ASSERT_EQ(layer.gated.size(), PERIOD);

  const double df = FS / static_cast<double>(PERIOD);
  double gated_err = 0;
  double raw_err = 0;
  for (const float f : point_freq()) {
    // Above 8 kHz the products of the last octave fold back below fs / 2 and are
    // spread over the whole period, where no gate can take them out.
    if (f < 40.0f || f > 7000.0f) continue;
    const auto k = static_cast<std::size_t>(std::lround(f / df));
    const auto want = filter.response(static_cast<double>(k) * df, FS);
    const auto raw = layer.sxy[k] / layer.sxx[k];
    gated_err = std::max(gated_err, std::abs(std::complex<double>(layer.bin(k).h) / want - 1.0));
    raw_err = std::max(raw_err, std::abs(std::complex<double>(raw) / want - 1.0));
  }
  EXPECT_LT(gated_err, 0.01) << "within 0.1 dB of the filter";
  EXPECT_GT(raw_err, 5 * gated_err) << "the ungated response carries the harmonics";
}

TEST(SweepLayer, PeakBeforeTimeZeroBeyondTwoMillisecondsIsAcausal) {
  const auto x = sweep(2);
  for (const auto& [lead, acausal] : {std::pair{48u, false}, std::pair{240u, true}}) {
    auto layer = sweep_layer();
    layer.push(sweep(2, lead), x);  // the microphone runs ahead of the reference
    EXPECT_EQ(layer.acausal, acausal) << lead << " samples early";
    EXPECT_EQ(layer.gated.empty(), acausal);
    EXPECT_EQ(layer.harmonics.empty(), acausal);
    // Either way bin 100 shows the lead as a linear phase.
    const auto h = layer.bin(100).h;
    const double want = 2.0 * std::numbers::pi * 100.0 * lead / static_cast<double>(PERIOD);
    EXPECT_NEAR(std::remainder(std::arg(h) - want, 2.0 * std::numbers::pi), 0.0, 1e-3);
    // Gating trims the far ringing of the band-limited impulse: a few thousandths.
    EXPECT_NEAR(std::abs(h), 1.0f, 5e-3f);
  }
}

}  // namespace
}  // namespace engine::tf
