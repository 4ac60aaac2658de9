/*
 * Exercises the steps from layered responses to display points: blending layers over the 240-point
 * grid, splitting a spectrum into one band per grid point, reading a response at one frequency
 * through a windowed sum, and converting the result to decibels and degrees. Expected values come
 * from closed formulas on constant layers and single impulses, or from slow double-precision sums
 * on decaying noise. Index i stands for point_freq()[i] in layers, bands and points alike. The
 * tests share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <complex>
#include <limits>
#include <numbers>
#include <numeric>
#include <span>
#include <vector>

#include "src/engine/tf/bands.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/merge.hpp"
#include "src/engine/tf/points.hpp"
#include "src/engine/tf/windowed.hpp"
#include "tests/engine/tf/signals.hpp"

namespace engine::tf {
namespace {

using namespace testing;

// The confidence is tied to the value, so a blended point shows whether response and confidence
// were mixed with the same weight: halfway between flat(1) and flat(2) gives 1.5 and 0.375.
std::vector<GridValue> flat(float value) {
  return std::vector<GridValue>(240, GridValue{{value, 0.0f}, value / 4.0f});
}

TEST(MergeCal, LayersTakeOverAtTheirCrossovers) {
  const std::vector<std::vector<GridValue>> layers = {flat(1), flat(2), flat(3), flat(4)};
  const auto merged = merge_cal(layers, {}, 48000.0f);
  ASSERT_EQ(merged.size(), 240u);
  const auto& f = point_freq();
  // Plateaus between the cross-fade bands around 202.7, 810.9 and 3243.5 Hz.
  const struct {
    // Each gap between plateaus is a third of an octave centred on a crossover: 202.7 Hz times
    // 2^(-1/6) is 180.6 Hz, and times 2^(1/6) is 227.5 Hz.
    float lo, hi, value;
  } plateaus[] = {{0, 180.6f, 1}, {227.5f, 722.4f, 2}, {910.2f, 2889.7f, 3}, {3640.7f, 1e9f, 4}};
  for (std::size_t i = 0; i < 240; ++i) {
    const float v = merged[i].h.real();
    EXPECT_NEAR(merged[i].c, v / 4.0f, 1e-5f) << "confidence blends alike";
    bool on_plateau = false;
    for (const auto& p : plateaus) {
      if (f[i] < p.lo || f[i] > p.hi) continue;
      on_plateau = true;
      EXPECT_NEAR(v, p.value, 1e-5f) << f[i] << " Hz";
    }
    // A point that falls outside every plateau must be a real mixture. A whole number here would
    // mean that one layer was used alone, so v has to exceed its own floor.
    if (!on_plateau) {
      // Inside a cross-fade: strictly between two neighbouring layers.
      EXPECT_GT(v, std::floor(v)) << f[i] << " Hz";
      EXPECT_GT(v, 1.0f);
      EXPECT_LT(v, 4.0f);
    }
  }
}

TEST(MergeCal, CrossFadeIsHalfWayAtTheCrossover) {
  // Evaluated through the weight: 1.5 at fc1 means a grid point just below fc1 is
  // a little under 1.5 and the next one a little over, symmetric in log f.
  const std::vector<std::vector<GridValue>> layers = {flat(1), flat(2)};
  const auto merged = merge_cal(layers, {}, 48000.0f);
  // With two layers there is one crossover, at 96000 / 473.56 = 202.7 Hz, the same place as the
  // first crossover of four layers.
  const float fc1 = 2.0f * 48000.0f / (16384.0f * 0.028903723f);
  const auto& f = point_freq();
  for (std::size_t i = 0; i < 240; ++i) {
    // The weight of the upper layer runs linearly in log2 f: 0 at a sixth of an octave below fc1,
    // 0.5 at fc1, 1 at a sixth above. A twelfth of an octave above gives (1/12 + 1/6) * 3 = 0.75,
    // so the blend reads 1.75.
    const float w = std::clamp((std::log2(f[i] / fc1) + 1.0f / 6.0f) * 3.0f, 0.0f, 1.0f);
    EXPECT_NEAR(merged[i].h.real(), 1.0f + w, 1e-5f) << f[i] << " Hz";
  }
}

TEST(MergeCal, CrossoversFollowTheSampleRateScale) {
  const std::vector<std::vector<GridValue>> layers = {flat(1), flat(2), flat(3), flat(4)};
  const auto at48 = merge_cal(layers, {}, 48000.0f);
  const auto at96 = merge_cal(layers, {}, 96000.0f);
  const auto at44 = merge_cal(layers, {}, 44100.0f);
  // Doubling the rate from 48 kHz must leave the crossovers where they are; only the 44.1 kHz
  // family moves them.
  for (std::size_t i = 0; i < 240; ++i) EXPECT_NEAR(at96[i].h.real(), at48[i].h.real(), 1e-5f);
  // At 44.1 kHz the crossovers sit 44.1 / 48 lower: 1 kHz is already layer 3 there
  // while at 48 kHz it is still fading.
  const auto& f = point_freq();
  // The search stops at the first grid point from 900 Hz up, about 907.7 Hz. At 44.1 kHz the
  // second fade has ended near 836 Hz, so the value is 3; at 48 kHz it ends at 910.2 Hz, so the
  // value is about 2.99.
  std::size_t i = 0;
  while (f[i] < 900.0f) ++i;
  EXPECT_GT(at44[i].h.real(), at48[i].h.real());
}

TEST(MergeCal, OneLayerIsCopiedAndCalibrationDividesTheResponse) {
  const std::vector<std::vector<GridValue>> one = {flat(2)};
  // Exact equality, not a tolerance: a single layer must come through without any arithmetic that
  // could round it.
  EXPECT_EQ(merge_cal(one, {}, 48000.0f), flat(2));

  const std::vector<std::vector<GridValue>> four = {flat(2), flat(2), flat(2), flat(2)};
  // The list covers only the first 100 points. Points past its end are left uncalibrated, as if
  // their entry were 0 dB.
  const std::vector<float> cal(100, 6.0f);
  const auto merged = merge_cal(four, cal, 48000.0f);
  for (std::size_t i = 0; i < 240; ++i) {
    // 6 dB is a factor of 10^(6/20) = 1.9952623, so 2 becomes about 1.0024. All four layers are
    // equal, which takes the blend weights out of the result.
    EXPECT_NEAR(merged[i].h.real(), i < 100 ? 2.0f / 1.9952623f : 2.0f, 1e-5f) << "point " << i;
    // Calibration touches the response alone; the confidence stays at 2 / 4.
    EXPECT_NEAR(merged[i].c, 0.5f, 1e-6f);
  }
}

// No layers, a layer one point short of the grid, and one layer too many all return a full-length
// grid of zeros rather than an empty list, so callers can still index 240 points.
TEST(MergeCal, LayerSetsItCannotBlendGiveZeros) {
  const std::vector<GridValue> zeros(240);
  const std::vector<std::vector<GridValue>> none;
  const std::vector<std::vector<GridValue>> short_layer = {flat(1), std::vector<GridValue>(239)};
  const std::vector<std::vector<GridValue>> five(5, flat(1));
  EXPECT_EQ(merge_cal(none, {}, 48000.0f), zeros);
  EXPECT_EQ(merge_cal(short_layer, {}, 48000.0f), zeros);
  EXPECT_EQ(merge_cal(five, {}, 48000.0f), zeros);
}

TEST(BandPowers, FlatSpectrumSplitsByBandWidth) {
  const std::size_t n = 65536;
  const float fs = 48000.0f;
  const double df = fs / static_cast<double>(n);
  // Every bin holds power 1, so the power of a band is simply its width counted in bins of df =
  // 0.732 Hz.
  const auto bands = band_powers(std::vector<float>(n / 2, 1.0f), n, fs);
  ASSERT_EQ(bands.size(), 240u);
  const auto& f = point_freq();
  for (std::size_t i = 0; i < 240; ++i) {
    // Neighbouring bands meet at the geometric mean of their grid points; the two outer bands end
    // at 20 Hz and 20 kHz exactly.
    const double lo = i == 0 ? 20.0 : std::sqrt(static_cast<double>(f[i - 1]) * f[i]);
    const double hi = i == 239 ? 20000.0 : std::sqrt(static_cast<double>(f[i]) * f[i + 1]);
    EXPECT_NEAR(bands[i], (hi - lo) / df, 1e-3 * (hi - lo) / df) << "band " << i;
  }
  const double total = std::accumulate(bands.begin(), bands.end(), 0.0);
  // Since neighbours share an edge, the widths telescope to 19980 Hz, about 27279.4 bins. A gap or
  // an overlap between bands would show up here even if it were within the tolerance of each band.
  EXPECT_NEAR(total, (20000.0 - 20.0) / df, 1e-2);
}

TEST(BandPowers, BandsNarrowerThanABinShareIt) {
  // df = 46.875 Hz: bin 1 covers 23.4 ... 70.3 Hz; the DC bin never counts.
  const std::size_t n = 1024;
  std::vector<float> spectrum(n / 2, 0.0f);
  // A large DC value makes any leak obvious: the lowest bands lie below 23.4 Hz, where the DC bin
  // would be the nearest one, and must still read 0.
  spectrum[0] = 1000.0f;
  spectrum[1] = 1.0f;
  const auto bands = band_powers(spectrum, n, 48000.0f);
  const auto& f = point_freq();
  for (std::size_t i = 0; i + 1 < 240; ++i) {
    const float lo = i == 0 ? 20.0f : std::sqrt(f[i - 1] * f[i]);
    const float hi = std::sqrt(f[i] * f[i + 1]);
    // Overlap of the band with bin 1, zero when they do not meet. The bin's power is spread evenly
    // over its 46.875 Hz, so a band 2 Hz wide inside it gets 2 / 46.875 = 0.043.
    const float inside = std::max(0.0f, std::min(hi, 70.3125f) - std::max(lo, 23.4375f));
    EXPECT_NEAR(bands[i], inside / 46.875f, 1e-5f) << "band " << i << " at " << f[i] << " Hz";
  }
}

TEST(BandPowers, TooSmallATransformOrSpectrumGivesZeros) {
  const std::vector<float> zeros(240, 0.0f);
  // The first case fails on the transform size alone, the second because 1024 points need 512 bins
  // and only 511 are given.
  EXPECT_EQ(band_powers(std::vector<float>(2, 1.0f), 3, 48000.0f), zeros);
  EXPECT_EQ(band_powers(std::vector<float>(511, 1.0f), 1024, 48000.0f), zeros);
  // Bin 0 is DC and is skipped; bin 1, centred on 12 kHz, covers 6 to 18 kHz and so reaches part
  // of the grid.
  EXPECT_NE(band_powers(std::vector<float>(2, 1.0f), 4, 48000.0f), zeros) << "n = 4 has one usable bin";
}

TEST(MergeTakes, ValuesOfPairsNotTakenNeverReachTheBlend) {
  // Whatever a pair not taken holds, the blend is the same; and most pairs are not taken,
  // which is what makes skipping them worth it.
  for (const float fs : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
    for (std::size_t count = 1; count <= MOST_LAYERS; ++count) {
      std::vector<std::vector<GridValue>> layers, spoiled;
      for (std::size_t j = 0; j < count; ++j) layers.push_back(flat(static_cast<float>(j + 1)));
      spoiled = layers;
      // takes[i][j] tells whether point i of the blend reads layer j.
      const auto takes = merge_takes(count, fs);
      ASSERT_EQ(takes.size(), GRID_POINTS);
      std::size_t taken = 0;
      for (std::size_t i = 0; i < GRID_POINTS; ++i) {
        for (std::size_t j = 0; j < count; ++j) {
          // The spoiled values are far larger than any layer, so even a tiny weight on an untaken
          // pair would break the exact comparison below. The confidences are left unspoiled.
          if (takes[i][j]) ++taken;
          else spoiled[j][i].h = {1e6f, -1e6f};
        }
      }
      EXPECT_EQ(merge_cal(spoiled, {}, fs), merge_cal(layers, {}, fs)) << fs << " Hz, " << count << " layers";
      // One layer is read at every point. With more, only points inside a fade need two layers: a
      // third of an octave holds about 8 grid points, so three crossovers add about 24 to the 240,
      // well under the limit of 300.
      if (count == 1) EXPECT_EQ(taken, GRID_POINTS);
      else EXPECT_LT(taken, GRID_POINTS + GRID_POINTS / 4) << fs << " Hz, " << count << " layers";
    }
  }
  // A layer count that merge_cal answers with zeros takes no layer either.
  EXPECT_EQ(merge_takes(5, 48000.0f)[0], (std::array<bool, MOST_LAYERS>{}));
}

TEST(WindowedAt, ImpulseInsideTheWindowReadsItsDelay) {
  const float fs = 48000.0f;
  std::vector<float> x(48000, 0.0f);
  x[0] = 1.0f;
  // At sample 0 the phase is zero and the window is flat, so the impulse reads 1 whatever the
  // frequency and window length.
  for (const float f : {20.0f, 1000.0f, 19000.0f}) {
    EXPECT_NEAR(std::abs(windowed_at(x, fs, f, 8.0f) - std::complex<float>(1.0f, 0.0f)), 0.0f, 1e-5f) << f;
  }

  // d = 100 samples: inside the flat half of an 8-cycle window at 1 kHz (384
  // samples, flat up to 192), beyond the whole window at 10 kHz (38 samples).
  std::fill(x.begin(), x.end(), 0.0f);
  x[100] = 1.0f;
  const auto at1k = windowed_at(x, fs, 1000.0f, 8.0f);
  // The delay turns the phase by 1000 * 100 / 48000 = 2.083 periods, which leaves -30 degrees at
  // magnitude 1.
  const auto want = std::polar(1.0, -2.0 * std::numbers::pi * 1000.0 * 100.0 / fs);
  EXPECT_NEAR(std::abs(std::complex<double>(at1k) - want), 0.0, 1e-5);
  EXPECT_EQ(windowed_at(x, fs, 10000.0f, 8.0f), std::complex<float>{});

  // Half a millisecond before time zero is inside the 1 ms lead.
  std::fill(x.begin(), x.end(), 0.0f);
  // Negative time is stored at the end of the response, as in a circular buffer, so 24 samples
  // before zero is index size - 24. Its phase is half a period at 1 kHz.
  x[x.size() - 24] = 1.0f;
  const auto early = std::polar(1.0, 2.0 * std::numbers::pi * 1000.0 * 24.0 / fs);
  EXPECT_NEAR(std::abs(std::complex<double>(windowed_at(x, fs, 1000.0f, 8.0f)) - early), 0.0, 1e-5);
}

TEST(WindowedAt, TheWindowFadesOverItsSecondHalf) {
  // An impulse three quarters into the window sits where the fade is at
  // 0.5 + 0.5 cos(pi / 2) = 0.5.
  const float fs = 48000.0f;
  std::vector<float> x(48000, 0.0f);
  x[288] = 1.0f;  // 8 cycles at 1 kHz: W = 384, flat to 192
  EXPECT_NEAR(std::abs(windowed_at(x, fs, 1000.0f, 8.0f)), 0.5f, 1e-5f);
  // NaN cycles count as 34, more than 34 too: the impulse is then well inside.
  EXPECT_NEAR(std::abs(windowed_at(x, fs, 1000.0f, std::numeric_limits<float>::quiet_NaN())), 1.0f, 1e-5f);
  // With 34 cycles W is 1632 samples, flat to 816, so sample 288 keeps its full weight.
  EXPECT_NEAR(std::abs(windowed_at(x, fs, 1000.0f, 100.0f)), 1.0f, 1e-5f);
}

TEST(WindowedAt, MatchesASlowSumOnAMeasuredLikeResponse) {
  // A decaying random response; the double-precision sum of the same window is the reference.
  const float fs = 48000.0f;
  auto x = white_noise(8192, 9);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] *= std::exp(-static_cast<float>(i) / 800.0f);
  for (const float f : {31.5f, 440.0f, 5000.0f}) {
    // The window never exceeds half the response: 31.5 Hz asks for 9142 samples and gets 4096,
    // while 5 kHz uses 57, an odd length with 28 flat and 29 fading samples.
    const auto w = static_cast<std::int64_t>(std::clamp(static_cast<double>(fs) * 6.0 / f, 2.0, 4096.0));
    std::complex<double> want{};
    for (std::int64_t j = -48; j < w; ++j) {
      const double weight = j < w / 2
                                ? 1.0
                                : 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(j - w / 2) /
                                                       static_cast<double>(w - w / 2));
      // Adding the length before the remainder maps the 48 lead samples, with negative j, to the
      // end of the response.
      const double sample = x[static_cast<std::size_t>((j + 8192) % 8192)];
      want += weight * sample * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(j) / fs);
    }
    // The absolute term keeps the limit usable where the sum itself is close to zero.
    EXPECT_NEAR(std::abs(std::complex<double>(windowed_at(x, fs, f, 6.0f)) - want), 0.0,
                1e-4 * std::abs(want) + 1e-6)
        << f;
  }
}

// The sample-by-sample sum windowed_at replaced, kept as it was: its results are the
// ones stored views and traces were built with.
std::complex<float> windowed_at_before(std::span<const float> x, float fs, float f, float cycles) {
  const std::size_t len = x.size();
  // Four samples are the least for which len / 2 reaches 2; below that, std::clamp further down
  // would get an upper bound under its lower one, which is undefined.
  if (len < 4) return {};
  const std::size_t pre = static_cast<std::size_t>(fs * 0.001f);
  // NaN needs its own test: std::min(NaN, 34) returns its first argument, and converting NaN to an
  // integer is undefined.
  const float periods = std::isnan(cycles) ? 34.0f : std::min(cycles, 34.0f);
  // With w at least 2, both the flat half and the fading half have at least one sample, so the
  // division by w - flat is never by zero.
  const std::size_t w = std::clamp<std::size_t>(static_cast<std::size_t>(fs * periods / f), 2, len / 2);
  const std::size_t flat = w / 2;
  const double omega = 2.0 * std::numbers::pi * static_cast<double>(f) / static_cast<double>(fs);
  const std::complex<double> step = std::polar(1.0, -omega);
  // Starts at the phase of sample -pre, so that one multiplication by step per sample brings it to
  // 1 at j = 0.
  std::complex<double> phasor = std::polar(1.0, omega * static_cast<double>(pre));
  std::complex<double> sum{};
  const auto start = static_cast<std::int64_t>(pre);
  const auto length = static_cast<std::int64_t>(len);
  for (std::int64_t j = -start; j < static_cast<std::int64_t>(w); ++j) {
    double weight = 1.0;
    // The fade begins at weight 1, joining the flat part without a jump, and comes close to 0 at
    // the last sample.
    if (j >= static_cast<std::int64_t>(flat)) {
      weight =
          0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(j - static_cast<std::int64_t>(flat)) /
                               static_cast<double>(w - flat));
    }
    // The remainder of a negative number is negative or zero in C++, hence the second addition.
    // One addition alone is not enough when the response is shorter than the lead: with length 5,
    // j = -48 gives -3, then 2.
    const float sample = x[static_cast<std::size_t>(((j % length) + length) % length)];
    sum += weight * static_cast<double>(sample) * phasor;
    phasor *= step;
  }
  return {static_cast<float>(sum.real()), static_cast<float>(sum.imag())};
}

TEST(WindowedAt, MatchesTheSampleBySampleSumItReplaced) {
  // Measured-like responses of the live layer sizes, and ones shorter than the 1 ms lead.
  const struct {
    std::size_t len;
    float fs;
  } cases[] = {{65536, 48000.0f}, {16384, 48000.0f}, {1024, 48000.0f}, {131072, 96000.0f},
               {4096, 44100.0f},  {20, 48000.0f},    {5, 48000.0f}};
  // 0.3 cycles near 20 kHz is less than one sample and meets the lower limit of 2; 33.5 lies just
  // below the cap of 34, and NaN must act as the cap.
  const float cycles[] = {0.3f, 1.0f, 6.0f, 33.5f, std::numeric_limits<float>::quiet_NaN()};
  for (const auto& c : cases) {
    auto x = pink_noise(c.len, 11);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] *= std::exp(-static_cast<float>(i) / (0.05f * c.fs));
    for (const float cy : cycles) {
      // Every seventh grid point, 35 in all, spans the whole range while keeping the slow sum
      // affordable.
      for (std::size_t i = 0; i < GRID_POINTS; i += 7) {
        const float f = point_freq()[i];
        const std::complex<double> want = windowed_at_before(x, c.fs, f, cy);
        const std::complex<double> got = windowed_at(x, c.fs, f, cy);
        // The limit is relative, and less-or-equal rather than less, so a reference of exactly
        // zero can still be matched by zero.
        EXPECT_LE(std::abs(got - want), 1e-6 * std::abs(want))
            << c.len << " samples at " << c.fs << " Hz, " << cy << " cycles, " << f << " Hz";
      }
    }
  }
}

TEST(WindowedAt, ShortResponseGivesZero) {
  EXPECT_EQ(windowed_at(std::vector<float>{1, 0, 0}, 48000.0f, 1000.0f, 8.0f), std::complex<float>{});
}

TEST(PointsOf, DecibelsDegreesAndTheFloor) {
  // In order: a sign flip, a true zero, a quarter turn at twice the level, and a value of -240 dB
  // that lies under the floor.
  const std::vector<GridValue> values = {
      {{-1.0f, 0.0f}, 0.5f}, {{0.0f, 0.0f}, 0.0f}, {{0.0f, 2.0f}, 1.0f}, {{1e-12f, 0.0f}, 0.2f}};
  const auto points = points_of(values);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].freq, point_freq()[0]);
  EXPECT_EQ(points[3].freq, point_freq()[3]);
  EXPECT_NEAR(points[0].mag_db, 0.0f, 1e-6f);
  // Half a turn may come out as +180 or -180 degrees; both are right.
  EXPECT_NEAR(std::abs(points[0].phase_deg), 180.0f, 1e-3f);
  EXPECT_EQ(points[0].coherence, 0.5f);
  // The floor turns a zero response into -180 dB instead of minus infinity, with phase 0.
  EXPECT_NEAR(points[1].mag_db, -180.0f, 1e-3f);
  EXPECT_EQ(points[1].phase_deg, 0.0f);
  EXPECT_NEAR(points[2].mag_db, 6.0206f, 1e-3f);
  EXPECT_NEAR(points[2].phase_deg, 90.0f, 1e-3f);
  EXPECT_NEAR(points[3].mag_db, -180.0f, 1e-3f);
}

TEST(PointsOf, AFullGridAndNoMore) {
  EXPECT_EQ(points_of(std::vector<GridValue>(240)).size(), 240u);
  // A point takes its frequency from the grid by index, so a 241st value has none and the whole
  // list is refused. Shorter lists are fine.
  EXPECT_TRUE(points_of(std::vector<GridValue>(241)).empty());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The floor must not swallow NaN, or a broken response would look like a very quiet one.
  const auto p = points_of(std::vector<GridValue>{{{nan, 0.0f}, 1.0f}});
  EXPECT_TRUE(std::isnan(p[0].mag_db)) << "non-finite values pass through";
}

}  // namespace
}  // namespace engine::tf
