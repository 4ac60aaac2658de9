// The generator's signals, measured on what it produces.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "src/engine/generator/generator.hpp"

using engine::generator::Generator;
using engine::generator::GenParams;
using engine::generator::Signal;

namespace {

// Starts a new generator on each call, so out[0] is the first sample after a start and equal
// parameters give equal runs. The braces at the call sites fill GenParams as frequency in Hz,
// sweep length in seconds, level in dB and signal.
std::vector<float> play(float rate, GenParams p, std::size_t n) {
  auto g = Generator::start(rate, p);
  std::vector<float> out(n);
  for (auto& v : out) v = g.next();
  return out;
}

// Sample `from` serves only as the predecessor of the first pair. A sample of exactly zero belongs
// to the positive side, so a crossing that lands on zero is counted once.
int rising_zero_crossings(const std::vector<float>& x, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from + 1; i < to; ++i) n += x[i - 1] < 0 && x[i] >= 0;
  return n;
}

// Mean power per FFT bin in [lo, hi) Hz, averaged over segments of 16384 samples.
double band_power(const std::vector<float>& x, float rate, double lo, double hi) {
  // A tail shorter than a segment is left out: 960000 samples give 58 segments. Fewer than 16384
  // samples would leave every power at zero.
  const int n = 16384;
  std::vector<float> in(n);
  std::vector<fftwf_complex> out(n / 2 + 1);
  // The plan keeps the addresses of both buffers, so neither vector may be resized before the plan
  // is destroyed.
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
  std::vector<double> power(n / 2 + 1);
  for (std::size_t at = 0; at + n <= x.size(); at += n) {
    // The Hann window keeps strong low bins from leaking into the weaker high ones. Its constant
    // loss of power cancels out, since callers only compare ratios of bands.
    for (int i = 0; i < n; ++i) in[i] = x[at + i] * float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    fftwf_execute(plan);
    for (int k = 0; k <= n / 2; ++k)
      power[k] += double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
  }
  fftwf_destroy_plan(plan);
  double sum = 0;
  int bins = 0;
  for (int k = 0; k <= n / 2; ++k) {
    double f = double(k) * rate / n;
    // At 48 kHz a bin is 2.93 Hz wide, so 100 to 200 Hz takes bins 35 to 68, 34 of them. A range
    // holding no bin would end in a division by zero.
    if (f >= lo && f < hi) sum += power[k], ++bins;
  }
  return sum / bins;
}

}  // namespace

TEST(Sine, LevelFrequencyAndFirstSample) {
  struct Case {
    float hz, db;
  };
  for (auto c : {Case{1000, 0}, Case{440, -20}, Case{10000, -6}, Case{25.5f, -40}}) {
    // Two seconds hold a whole number of cycles in each case (25.5 Hz gives 51), so the RMS below
    // has no error from a partial cycle.
    auto x = play(48000, {c.hz, 4, c.db, Signal::Sine}, 96000);
    // The level sets the peak, not the RMS: -20 dB is an amplitude of 0.1.
    const double amp = std::pow(10.0, c.db / 20);
    auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    EXPECT_NEAR(*hi, amp, amp * 2e-3) << c.hz;
    EXPECT_NEAR(*lo, -amp, amp * 2e-3) << c.hz;
    double power = 0;
    for (float v : x) power += double(v) * v;
    EXPECT_NEAR(std::sqrt(power / x.size()), amp / std::sqrt(2.0), amp * 1e-3) << c.hz;
    // One crossing of slack, because the first sample already lies past zero and the run may end
    // just short of the last crossing.
    EXPECT_NEAR(rising_zero_crossings(x, 0, x.size()), 2 * c.hz, 1.0) << c.hz;
  }
  auto x = play(48000, {1000, 4, 0, Signal::Sine}, 1);
  EXPECT_FLOAT_EQ(x[0], std::sin(2 * std::numbers::pi_v<float> / 48))
      << "the phase advances before the sine is taken";
}

TEST(Sine, KeepsItsPhaseOverAMinute) {
  // Every sample against the exact phase n · (sine_hz / fs): no drift of phase or amplitude.
  for (float hz : {1000.0f, 25.5f, 997.0f}) {
    auto x = play(48000, {hz, 4, 0, Signal::Sine}, 48000 * 60);
    // The quotient is rounded to float before it is widened, and that rounded step is the
    // reference. A more exact ratio could be off by some 0.004 cycles after the 60000 cycles of 1
    // kHz, far beyond the 1e-6 allowed.
    const long double step = hz / 48000.0f;
    double worst = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
      // n + 1, as the phase advances before each sample. Whole cycles are dropped before the sine
      // so that a large argument costs no precision.
      long double cycles = (n + 1) * step;
      cycles -= std::floor(cycles);
      worst =
          std::max(worst, std::fabs(x[n] - double(std::sin(2 * std::numbers::pi_v<long double> * cycles))));
    }
    EXPECT_LT(worst, 1e-6) << hz;
  }
}

TEST(Signals, BlocksOfAnySizeGiveTheSamplesOneByOne) {
  for (auto signal : {Signal::Sine, Signal::Pink, Signal::Sweep, Signal::Chirp}) {
    const GenParams p{997, 0.5f, -3, signal};
    const auto one_by_one = play(44100, p, 60000);
    auto g = Generator::start(44100, p);
    std::vector<float> blocks(one_by_one.size());
    const std::size_t sizes[] = {1, 7, 256, 333, 1024, 5000};
    // The sizes repeat every 6621 samples and the last block is cut from 333 to 147. At half a
    // second the period is 22050 samples, so the sweep also restarts in the middle of blocks. The
    // comparison is exact, with no tolerance for rounding.
    for (std::size_t at = 0, turn = 0; at < blocks.size(); ++turn) {
      const auto n = std::min(sizes[turn % std::size(sizes)], blocks.size() - at);
      g.render(blocks.data() + at, n);
      at += n;
    }
    EXPECT_EQ(blocks, one_by_one) << int(signal);
  }
}

TEST(Pink, BoundedEqualPowerPerOctaveAndScaledByLevel) {
  auto loud = play(48000, {1000, 4, 40, Signal::Pink}, 48000);
  EXPECT_TRUE(std::all_of(loud.begin(), loud.end(), [](float v) { return v >= -1 && v <= 1; }));
  EXPECT_GT(std::count(loud.begin(), loud.end(), 1.0f), 100) << "at +40 dB it is limited often";

  auto x = play(48000, {1000, 4, -10, Signal::Pink}, 48000 * 20);
  // Power per bin falls 3 dB per octave, so per octave it stays the same.
  const double p1 = band_power(x, 48000, 100, 200) * 100;
  // The mean per bin times the octave's width in Hz is proportional to the octave's total power:
  // from 100 to 800 Hz the one falls eightfold while the other grows eightfold.
  const double p2 = band_power(x, 48000, 800, 1600) * 800;
  const double p3 = band_power(x, 48000, 6400, 12800) * 6400;
  EXPECT_NEAR(10 * std::log10(p2 / p1), 0, 1.0);
  EXPECT_NEAR(10 * std::log10(p3 / p1), 0, 1.0);

  auto quiet = play(48000, {1000, 4, -30, Signal::Pink}, 4800);
  // 20 dB lower is a factor of 0.1, and the noise repeats from each start, so the two runs match
  // sample by sample. A limited sample in x would break the ratio.
  for (std::size_t i = 0; i < quiet.size(); ++i) ASSERT_NEAR(quiet[i], 0.1f * x[i], 1e-6f);
}

// The noise is the 32-bit xorshift from its seed, one step per sample, through the three-pole
// filter, worked here sample by sample in 64 bits.
TEST(Pink, IsTheXorshiftThroughTheFilterSampleBySample) {
  const auto x = play(48000, {1000, 4, -10, Signal::Pink}, 100000);
  // The state must not start at zero, since xorshift would then stay there.
  std::uint32_t state = 0x9E3779B9u;
  double b0 = 0, b1 = 0, b2 = 0, worst = 0;
  const double scale = std::pow(10.0, -10.0 / 20) * std::sqrt(0.5) / 1.71;
  for (std::size_t i = 0; i < x.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Maps the state to between -1 and 1, with 2^31 landing on 0.
    const double w = 2.0 * (state / 4294967296.0) - 1.0;
    // All three poles lie below one, so rounding differences against the generator's floats decay
    // instead of piling up over the run.
    b0 = 0.99765 * b0 + 0.0990460 * w;
    b1 = 0.96300 * b1 + 0.2965164 * w;
    b2 = 0.57000 * b2 + 1.0526913 * w;
    const double want = std::clamp((b0 + b1 + b2 + 0.1848 * w) * scale, -1.0, 1.0);
    worst = std::max(worst, std::fabs(x[i] - want));
  }
  EXPECT_LT(worst, 1e-5);
}

TEST(Sweep, PeriodsFollowOneAnotherWithoutGaps) {
  struct Case {
    float secs;
    float rate;
    std::size_t period;
  };
  // 0.05 s and NaN both expect 4800 samples, which is 0.1 s at 48 kHz: the shortest sweep length,
  // also used when the length is not a number.
  for (auto c : {Case{0.05f, 48000, 4800}, Case{std::nanf(""), 48000, 4800}, Case{2, 48000, 96000},
                 Case{0.5f, 44100, 22050}}) {
    auto x = play(c.rate, {1000, c.secs, 0, Signal::Sweep}, 2 * c.period + 10);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[c.period], 0.0f) << "the next period starts at once";
    for (std::size_t i = 0; i < c.period + 10; ++i)
      ASSERT_EQ(x[i], x[i + c.period]) << c.secs << " s at " << i;
    EXPECT_NE(x[c.period - 1], 0.0f) << "no silent gap before the next period";
  }
}

TEST(Sweep, FadesFiveMillisecondsAtBothEnds) {
  auto x = play(48000, {1000, 1, 0, Signal::Sweep}, 48000);
  for (std::size_t i = 0; i < 240; ++i) {
    // The raised cosine spans 240 samples, 5 ms at 48 kHz: weight 0 at i = 0, one half at 120. At
    // 0 dB the weight itself bounds the sample.
    const double a = 0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / 240);
    ASSERT_LE(std::fabs(x[i]), a + 1e-6) << i;
    // Shifted by one against the start: the last sample has the weight of index 1, and zero is
    // only reached by the first sample of the next period.
    ASSERT_LE(std::fabs(x[47999 - i]), 0.5 - 0.5 * std::cos(std::numbers::pi * double(i + 1) / 240) + 1e-6)
        << i;
  }
  EXPECT_GT(*std::max_element(x.begin() + 240, x.begin() + 2000), 0.999f) << "full weight after 5 ms";
}

TEST(Sweep, RisesExponentiallyToItsEndFrequency) {
  // Halfway through, the frequency is the geometric mean of 20 Hz and the end frequency.
  struct Case {
    float rate;
    double end;
  };
  // The end frequency is 20 kHz or half the sample rate, whichever is lower; only 32 kHz is held
  // to the latter.
  for (auto c : {Case{32000, 16000}, Case{44100, 20000}, Case{48000, 20000}, Case{96000, 20000}}) {
    auto x = play(c.rate, {1000, 4, 0, Signal::Sweep}, std::size_t(4 * c.rate));
    const double mid = std::sqrt(20 * c.end);
    const std::size_t half = std::size_t(2 * c.rate), span = std::size_t(0.05 * c.rate);
    // For an end of 20 kHz the middle is 632 Hz, about 32 crossings in 0.05 s. One crossing more
    // or less shifts the result by 20 Hz, hence the 3 %.
    const double measured = rising_zero_crossings(x, half - span / 2, half + span / 2) / 0.05;
    EXPECT_NEAR(measured, mid, mid * 0.03) << c.rate;
    // A quarter in, the frequency is 20 · (end / 20)^¼.
    const double quarter = 20 * std::pow(c.end / 20, 0.25);
    // One second is a quarter of the sweep. The frequency there is only about 112 Hz, so the
    // window is four times as wide to collect enough crossings.
    const std::size_t q = std::size_t(c.rate), wide = std::size_t(0.2 * c.rate);
    EXPECT_NEAR(rising_zero_crossings(x, q - wide / 2, q + wide / 2) / 0.2, quarter, quarter * 0.05)
        << c.rate;
  }
}

TEST(Chirp, TenthOfASecondEveryHalfSecond) {
  auto x = play(48000, {1000, 4, 0, Signal::Chirp}, 48000 + 10);
  EXPECT_EQ(x[0], 0.0f);
  for (std::size_t i = 4801; i < 24000; ++i) ASSERT_EQ(x[i], 0.0f) << i;
  // Not all 4800, because the burst starts at zero and may touch it again on the way.
  EXPECT_GT(std::count_if(x.begin(), x.begin() + 4800, [](float v) { return v != 0; }), 4700);
  for (std::size_t i = 0; i < 24010; ++i) ASSERT_EQ(x[i], x[i + 24000]) << i;
  auto [lo, hi] = std::minmax_element(x.begin(), x.begin() + 4800);
  EXPECT_GT(*hi, 0.99f);
  EXPECT_LT(*lo, -0.99f);
}

TEST(Level, NonFiniteLevelIsSilence) {
  // 1000 dB is finite, but its gain of 10^50 overflows a float, so it must fall silent like
  // infinity. The +40 dB of the pink noise test is a gain of 100, which is limited instead.
  for (float db : {std::nanf(""), std::numeric_limits<float>::infinity(), 1000.0f}) {
    auto x = play(48000, {1000, 4, db, Signal::Sine}, 480);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0; })) << db;
  }
  auto off = play(48000, {1000, 4, 0, Signal::Off}, 480);
  EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](float v) { return v == 0; }));
}
