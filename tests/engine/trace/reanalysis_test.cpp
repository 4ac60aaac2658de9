// Re-analysis from layers, checked against a slow double-precision reference of the same
// definitions: band means and interpolated phase per grid point, third-octave blending of the
// layers, calibration, and the windowed sums. The quantised impulse responses are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/engine/trace/trace.hpp"

namespace {

using engine::tf::GridValue;
using engine::trace::LayerSpectrum;
using engine::trace::Trace;
using Cd = std::complex<double>;

constexpr double PI = std::numbers::pi;

// A tap at t = n - 3 lies three samples before time zero, since the response is circular.
struct Tap {
  std::size_t t;  // sample, circular
  double value;
};

// The spectrum of a sparse impulse response, bins 0 ... n/2 - 1, with coherence c(k).
template <class Coherence>
LayerSpectrum spectrum_of(const std::vector<Tap>& taps, std::size_t n, Coherence c) {
  // The bin at n/2 is not kept, so a spectrum of 1024 points has 512 bins, 0 to 511.
  LayerSpectrum s{n, std::vector<GridValue>(n / 2)};
  for (std::size_t k = 0; k < n / 2; ++k) {
    Cd sum{};
    // The product is reduced modulo n while still an integer, which keeps the angle within one
    // turn and exact. With n = 1024, k = 511 and t = 1014 the product 518154 becomes 10, the same
    // rotation without the rounding error of a large angle.
    for (const auto& tap : taps)
      sum += tap.value *
             std::polar(1.0, -2.0 * PI * static_cast<double>((k * tap.t) % n) / static_cast<double>(n));
    s.bins[k] = {{static_cast<float>(sum.real()), static_cast<float>(sum.imag())}, c(k)};
  }
  return s;
}

// A grid value in double precision: h is the complex response and c its coherence. The reference
// functions pass these along so that both are blended with the same weights.
struct RefValue {
  Cd h;
  double c = 0;
};

// One layer's grid values. Bin choices use the single-precision quantities that define them;
// sums, magnitudes and angles are in double precision.
std::vector<RefValue> reference_grid(const LayerSpectrum& s, float fs) {
  const auto& f = engine::tf::point_freq();
  const std::size_t top = s.n / 2 - 1;
  const float df = fs / static_cast<float>(s.n);
  auto bin = [&](std::size_t k) { return Cd(s.bins[k].h.real(), s.bins[k].h.imag()); };
  // lround takes halves away from zero, so a band edge at 2.5 bins goes to bin 3. Another rounding
  // rule would pick different bins and shift the band means.
  auto nearest = [](float x) { return static_cast<std::size_t>(std::lround(x)); };
  std::vector<RefValue> out(240);
  for (std::size_t i = 0; i < 240; ++i) {
    // The band of a point reaches to the geometric mean with each neighbour. The first and last
    // points have one neighbour, so their bands end at the point itself on the open side.
    const float lo = i == 0 ? f[i] : std::sqrt(f[i - 1] * f[i]);
    const float hi = i == 239 ? f[i] : std::sqrt(f[i] * f[i + 1]);
    const std::size_t a = nearest(lo / df);
    // Bin 0 is never part of a band, and a band above the last bin falls back to that bin. This
    // matters at 32 kHz, where the top of the grid has no bins of its own.
    const std::size_t first = a == 0 ? 1 : std::min(a, top);
    const std::size_t b = nearest(hi / df);
    // A band holds at least one bin, so the divisions below never divide by zero. At 48 kHz and
    // 1024 points a bin is 46.875 Hz wide: a band from 20 to 23 Hz rounds to bin 0 at both ends,
    // first becomes 1, and last follows it to 1.
    const std::size_t last = b < first ? first : std::min(b, top);
    double mag = 0, coh = 0;
    for (std::size_t k = first; k <= last; ++k) {
      // Magnitudes are averaged, not complex values. Bins whose phases turn quickly, as with a
      // late arrival, would otherwise cancel and make the level too low.
      mag += std::abs(bin(k));
      coh += s.bins[k].c;
    }
    mag /= static_cast<double>(last - first + 1);
    coh /= static_cast<double>(last - first + 1);

    // The position is held between bin 1 and the top bin, so k0 and k1 are valid indices. At the
    // top bin k1 equals k0 and t is 0.
    const float x = std::clamp(f[i] / df, 1.0f, static_cast<float>(top));
    const auto k0 = static_cast<std::size_t>(x);
    const std::size_t k1 = std::min(k0 + 1, top);
    const double t = static_cast<double>(x - static_cast<float>(k0));
    // Scaling each bin to length one stops the louder neighbour from pulling the phase towards
    // itself. A zero bin has no direction and adds nothing.
    auto unit = [](Cd z) { return std::abs(z) > 0 ? z / std::abs(z) : Cd{}; };
    const Cd v = (1.0 - t) * unit(bin(k0)) + t * unit(bin(k1));
    // When the two directions nearly oppose each other their sum is short and its angle means
    // little, so the nearer bin decides. Halfway between 0 and 90 degrees the length is 0.71 and
    // the phase 45 degrees; halfway between 0 and 180 degrees the length is 0 and bin k1 is taken,
    // as t is not below 0.5.
    const double phase = std::abs(v) >= 0.5 ? std::arg(v) : std::arg(t < 0.5 ? bin(k0) : bin(k1));
    out[i] = {std::polar(mag, phase), coh};
  }
  return out;
}

// Blending at the crossovers of the live layer sizes (fs below 72 kHz), then the calibration.
std::vector<RefValue> reference_merge(const std::vector<std::vector<RefValue>>& layers,
                                      const std::vector<float>& cal, double fs) {
  const auto& f = engine::tf::point_freq();
  const double c = 0.028903723;
  // fc[j] is where layer j takes over from the layers before it; fc[0] is never read because the
  // blend starts at j = 1. At 48 kHz the three crossovers lie near 203, 811 and 3244 Hz.
  const double fc[4] = {0, 2 * fs / (16384 * c), 2 * fs / (4096 * c), 2 * fs / (1024 * c)};
  std::vector<RefValue> out(240);
  for (std::size_t i = 0; i < 240; ++i) {
    RefValue v = layers[0][i];
    for (std::size_t j = 1; j < layers.size(); ++j) {
      // The weight rises from 0 at a sixth of an octave below the crossover, through 0.5 at it, to
      // 1 at a sixth above. Around 203 Hz that is roughly 181 to 228 Hz.
      const double w = std::clamp((std::log2(f[i] / fc[j]) + 1.0 / 6.0) * 3.0, 0.0, 1.0);
      // Each layer is blended into the result so far, so the order matters: layers must come
      // longest first. The crossovers are two octaves apart, so the ramps do not overlap and at
      // most two layers share a point.
      if (w > 0) v = {(1 - w) * v.h + w * layers[j][i].h, (1 - w) * v.c + w * layers[j][i].c};
    }
    // The calibration is in decibels and is divided out after blending: +3 dB divides by about
    // 1.41. Coherence is left alone, and points past the end of a short calibration stay
    // uncorrected.
    if (i < cal.size()) v.h /= std::pow(10.0, cal[i] / 20.0);
    out[i] = v;
  }
  return out;
}

// The tolerance follows the largest reference value, not each point, because single-precision
// errors near a deep notch are large compared with the value there. A size mismatch ends this
// helper but not the test that called it.
void expect_values_near(const std::vector<engine::trace::Complex>& got, const std::vector<RefValue>& want) {
  ASSERT_EQ(got.size(), want.size());
  double scale = 0;
  for (const auto& w : want) scale = std::max(scale, std::abs(w.h));
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_LE(std::abs(Cd(got[i].first, got[i].second) - want[i].h), 2e-5 * scale)
        << "grid point " << i << ": " << got[i].first << "," << got[i].second << " want " << want[i].h;
}

// The curve swings smoothly within 3 dB either way, so applying it at the wrong point or with the
// wrong sign shifts the result visibly. A count of 0 gives an empty calibration.
std::vector<float> cal_of(std::size_t count) {
  std::vector<float> cal(count);
  for (std::size_t i = 0; i < count; ++i) cal[i] = 3.0f * std::sin(static_cast<float>(i) / 15.0f);
  return cal;
}

TEST(FromLayers, OneLayerMatchesTheReferenceAndQuantisesExactly) {
  struct Case {
    float fs;
    std::size_t n;
    double sign;
    std::size_t cal;
  };
  // Whole multiples of the step so the stored samples are known exactly. The taps cancel
  // at DC and at the Nyquist frequency, which the impulse response leaves out.
  const double step = 2e-5;
  // 32 kHz: the top of the grid lies above the last bin.
  const Case cases[] = {{48000.0f, 1024, 1.0, 0},
                        {48000.0f, 1024, -1.0, 240},
                        {44100.0f, 2048, 1.0, 100},
                        {32000.0f, 1024, 1.0, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.fs << " Hz, " << c.n << " points, sign " << c.sign << ", cal " << c.cal);
    const std::size_t n = c.n;
    // The fraction is dropped: 44.1 kHz gives 44 samples before time zero, 48 kHz gives 48.
    const std::size_t pre = static_cast<std::size_t>(c.fs * 0.001f);
    // Fractions of a step round to the nearest whole step, away from zero.
    const std::vector<std::pair<std::size_t, double>> stored_taps = {
        {0, 32767},    {1, 1000},    {2, -20000},   {4, -12767},     {5, -1000},
        {6, 100.7},    {7, 50.3},    {8, -100.7},   {9, -50.3},      {n - 10, 500},
        {n - 8, -500}, {n - 5, 300}, {n - 3, -300}, {n / 2 + 88, 7}, {n / 2 + 90, -7},
    };
    // Values at even times add up to zero, and so do values at odd times: 32767 - 20000 - 12767 =
    // 0 and 1000 - 1000 = 0. To keep that, a change to one tap needs an opposite change at a time
    // of the same parity. The largest tap is 32767 steps, which is what makes the stored scale
    // come back as the step.
    std::vector<Tap> taps;
    for (const auto& [t, m] : stored_taps) taps.push_back({t, c.sign * m * step});
    const auto spectrum =
        spectrum_of(taps, n, [](std::size_t k) { return 0.5f + 0.5f * std::cos(0.01f * k); });
    const auto cal = cal_of(c.cal);

    const Trace t = Trace::from_layers("Main L", static_cast<std::uint32_t>(c.fs), 480,
                                       std::span(&spectrum, 1), cal, 0.7f);

    // With a single layer no crossover is applied, so the merge does nothing here but divide out
    // the calibration.
    const auto want = reference_merge({reference_grid(spectrum, c.fs)}, cal, c.fs);
    expect_values_near(t.h, want);
    for (std::size_t i = 0; i < 240; ++i) EXPECT_NEAR(t.confidence[i], want[i].c, 1e-6) << i;

    // The stored response starts one millisecond before time zero and runs for n/2 samples after
    // it. With n = 1024 at 48 kHz, time 1014 goes to index 38, time 0 to index 48, and the taps at
    // 600 and 602 fall in neither part and must be missing.
    std::vector<std::int16_t> expected(n / 2 + pre, 0);
    for (const auto& [time, m] : stored_taps) {
      // The fractional taps check the rounding: 100.7 is stored as 101 and -50.3 as -50.
      const auto value = static_cast<std::int16_t>(std::lround(c.sign * m));
      if (time >= n - pre)
        expected[time - (n - pre)] = value;
      else if (time < n / 2)
        expected[pre + time] = value;
    }
    ASSERT_EQ(t.layers.size(), 1u);
    EXPECT_EQ(t.layers[0].n, n);
    EXPECT_NEAR(t.layers[0].scale, step, step * 1e-5);
    EXPECT_EQ(t.layers[0].ir, expected);

    EXPECT_EQ(t.n, 0u);
    EXPECT_EQ(t.cal, cal);
    EXPECT_EQ(t.name, "Main L");
    EXPECT_EQ(t.source, "Main L");
    EXPECT_EQ(t.position, "Position 1");
    EXPECT_EQ(t.delay_samples, 480u);
    EXPECT_EQ(t.gate, 0.7f);
    EXPECT_TRUE(t.visible && t.used && !t.flipped);
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.frame_size, 0u);
    // Display points and the response view are filled in by from_layers itself, with no further
    // call.
    EXPECT_EQ(t.points.size(), 240u);
    EXPECT_EQ(t.ir.size(), 600u);
    EXPECT_TRUE(t.validate_received().has_value());
  }
}

// A direct sound 2 ms late and a reflection at 4.5 ms, half as strong.
const std::vector<double> ARRIVAL_MS = {2.0, 4.5};

std::vector<Tap> room(std::size_t n, float fs) {
  std::vector<Tap> taps;
  // At 48 kHz the taps land on samples 96 and 216 exactly. The reflection is inverted, so a level
  // taken from it has to use its magnitude.
  for (std::size_t j = 0; j < ARRIVAL_MS.size(); ++j)
    taps.push_back(
        {static_cast<std::size_t>(std::lround(ARRIVAL_MS[j] * fs / 1000.0)) % n, j == 0 ? 1.0 : -0.5});
  return taps;
}

std::vector<LayerSpectrum> live_layers(float fs) {
  std::vector<LayerSpectrum> layers;
  const std::size_t sizes[] = {32768, 16384, 4096, 1024};
  for (std::size_t j = 0; j < 4; ++j) {
    // Every layer describes the same room but has its own coherence level, from 0.2 to 0.8 with a
    // ripple of 0.1. Blending the wrong layers would hardly change the response but does show in
    // the confidence.
    const float base = 0.2f * static_cast<float>(j + 1);
    layers.push_back(spectrum_of(room(sizes[j], fs), sizes[j],
                                 [base](std::size_t k) { return base + 0.1f * std::sin(0.05f * k); }));
  }
  return layers;
}

TEST(FromLayers, FourLayersBlendLikeTheReferenceAndShowTheArrivals) {
  const float fs = 48000.0f;
  const auto layers = live_layers(fs);
  const auto cal = cal_of(240);
  const Trace t = Trace::from_layers("Sub", 48000, 0, layers, cal, 0.5f);

  std::vector<std::vector<RefValue>> grids;
  for (const auto& l : layers) grids.push_back(reference_grid(l, fs));
  const auto want = reference_merge(grids, cal, fs);
  expect_values_near(t.h, want);
  for (std::size_t i = 0; i < 240; ++i) EXPECT_NEAR(t.confidence[i], want[i].c, 1e-5) << i;

  ASSERT_EQ(t.layers.size(), 4u);
  EXPECT_EQ(t.layers[0].n, 32768u);
  EXPECT_EQ(t.layers[3].n, 1024u);
  // Half the layer size plus the 48 samples of the millisecond before time zero.
  EXPECT_EQ(t.layers[0].ir.size(), 16384u + 48u);
  EXPECT_EQ(t.layers[3].ir.size(), 512u + 48u);

  // The view comes from the first layer, time zero where the analysis put it.
  EXPECT_EQ(t.ir.size(), 600u);
  EXPECT_EQ(t.ir_ms, 40.0f);
  ASSERT_EQ(t.arrivals.size(), 2u);
  // Both arrivals fall on whole samples at 48 kHz, which is why the tolerance can be this small.
  EXPECT_NEAR(t.arrivals[0].ms, 2.0f, 1e-4);
  EXPECT_EQ(t.arrivals[0].db, 0.0f);
  EXPECT_NEAR(t.arrivals[1].ms, 4.5f, 1e-4);
  // Levels are relative to the strongest arrival. Half the amplitude is -6.02 dB, and the expected
  // value is that figure rounded.
  EXPECT_EQ(t.arrivals[1].db, -6.0f);
}

TEST(FromLayers, SilentLayerGivesZerosAndTheSmallestScale) {
  const LayerSpectrum silent{1024, std::vector<GridValue>(512, GridValue{{}, 0.25f})};
  const Trace t = Trace::from_layers("Off", 48000, 0, std::span(&silent, 1), {}, 0.7f);
  for (std::size_t i = 0; i < 240; ++i) {
    EXPECT_EQ(t.h[i], std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(t.confidence[i], 0.25f);
  }
  ASSERT_EQ(t.layers.size(), 1u);
  // With no peak to scale to, the smallest normal float stands in for it, so the scale stays above
  // zero. The quotient is a subnormal number, which arithmetic that flushes those to zero would
  // lose.
  EXPECT_EQ(t.layers[0].scale, std::numeric_limits<float>::min() / 32767.0f);
  EXPECT_EQ(t.layers[0].ir, std::vector<std::int16_t>(560, 0));
}

TEST(FromLayers, NonFiniteBinsStoreSilenceNotUndefinedSamples) {
  // A project file may hold NaN or infinite bins; every sample of their impulse response is
  // then NaN or infinite, which has no 16-bit value.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const GridValue bad : {GridValue{{nan, 0.0f}, 1.0f}, GridValue{{inf, inf}, 1.0f}}) {
    LayerSpectrum layer{1024, std::vector<GridValue>(512, GridValue{{1.0f, 0.0f}, 1.0f})};
    // One bad bin among 512 is enough, because an inverse transform adds each bin into every
    // sample.
    layer.bins[7] = bad;
    const Trace t = Trace::from_layers("File", 48000, 0, std::span(&layer, 1), {}, 0.0f);
    ASSERT_EQ(t.layers.size(), 1u);
    ASSERT_EQ(t.layers[0].ir.size(), 560u);
    for (const std::int16_t s : t.layers[0].ir) ASSERT_EQ(s, 0);
    EXPECT_TRUE(t.validate_received().has_value());
  }
}

// The windowed sum from 1 ms before time zero over min(cycles, 34) periods, flat for the
// first half and falling as a half Hann window over the second.
Cd reference_windowed(const std::vector<double>& x, float fs, float f, float cycles) {
  const std::size_t n = x.size();
  const auto pre = static_cast<std::ptrdiff_t>(fs * 0.001f);
  // The window follows the frequency but stays between 2 samples and half the layer. At 48 kHz, 8
  // cycles are 384 samples at 1 kHz; at 100 Hz they would be 3840, which a layer of 1024 cuts to
  // 512.
  const auto len = static_cast<std::ptrdiff_t>(
      std::clamp<std::size_t>(static_cast<std::size_t>(fs * std::min(cycles, 34.0f) / f), 2, n / 2));
  // As len is at least 2, len - half is at least 1 and the fade below never divides by zero.
  const std::ptrdiff_t half = len / 2;
  Cd sum{};
  for (std::ptrdiff_t t = -pre; t < len; ++t) {
    const double w =
        t < half ? 1.0
                 : 0.5 + 0.5 * std::cos(PI * static_cast<double>(t - half) / static_cast<double>(len - half));
    // The remainder of a negative number is negative in C++, so n is added first: t = -48 in 1024
    // samples reads index 976.
    const double sample =
        x[static_cast<std::size_t>((t + static_cast<std::ptrdiff_t>(n)) % static_cast<std::ptrdiff_t>(n))];
    // The phase is measured from time zero, not from the start of the window, and f is the grid
    // frequency itself rather than the nearest bin.
    sum += w * sample * std::polar(1.0, -2.0 * PI * static_cast<double>(f) * static_cast<double>(t) / fs);
  }
  return sum;
}

TEST(Windowed, MatchesTheReferenceOverEveryLayer) {
  const float fs = 48000.0f;
  const auto layers = live_layers(fs);
  const Trace t = Trace::from_layers("Sub", 48000, 0, layers, cal_of(240), 0.5f);
  const Trace before = t;
  const auto& f = engine::tf::point_freq();

  // The last length is above the limit of 34 periods and so checks the cap; 1.5 gives very short
  // windows at high frequencies.
  for (const float cycles : {8.0f, 1.5f, 60.0f}) {
    SCOPED_TRACE(cycles);
    std::vector<std::vector<RefValue>> grids;
    for (const auto& layer : t.layers) {
      std::vector<double> x(layer.n, 0.0);
      const std::size_t pre = 48;
      // The reference starts from the stored 16-bit samples, so rounding in storage does not count
      // as an error of the windowed sum. Stored sample 0 goes to n - 48 and sample 48 wraps round
      // to index 0.
      for (std::size_t k = 0; k < layer.ir.size(); ++k)
        x[(layer.n - pre + k) % layer.n] = static_cast<double>(layer.scale) * layer.ir[k];
      auto& grid = grids.emplace_back(240);
      for (std::size_t i = 0; i < 240; ++i)
        grid[i] = {reference_windowed(x, fs, f[i], cycles), t.confidence[i]};
    }
    // Windowed values go through the same crossovers and calibration as the unwindowed ones.
    expect_values_near(engine::trace::windowed(t, cycles), reference_merge(grids, t.cal, fs));
  }
  EXPECT_EQ(t, before);
}

TEST(Windowed, EmptyWithoutCyclesOrLayers) {
  const auto layers = live_layers(48000.0f);
  const Trace t = Trace::from_layers("Sub", 48000, 0, std::span(layers).first(1), {}, 0.5f);
  EXPECT_TRUE(engine::trace::windowed(t, 0.0f).empty());
  EXPECT_TRUE(engine::trace::windowed(t, -2.0f).empty());
  EXPECT_EQ(engine::trace::windowed(t, 4.0f).size(), 240u);

  // A trace made by with_points carries no layers, so there is no response to window even though
  // the cycle count is valid.
  const Trace computed = t.with_points(std::vector<GridValue>(240, GridValue{{1.0f, 0.0f}, 1.0f}));
  EXPECT_TRUE(engine::trace::windowed(computed, 4.0f).empty());
}

}  // namespace
