// The meter's measurement on samples made here: framing, levels re full scale, the time
// weightings, peak hold, LAeq, maxima and calibration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "src/engine/meter/analysis.hpp"
#include "src/engine/meter/leq.hpp"
#include "src/engine/meter/weighting.hpp"

namespace m = engine::meter;
using engine::wire::MeterSnapshot;
using engine::wire::Response;

namespace {

constexpr float FS = 48000;
constexpr float MINUS_INF = -std::numeric_limits<float>::infinity();

std::vector<float> sine(float hz, float amplitude, float secs, float fs = FS) {
  std::vector<float> s(static_cast<std::size_t>(secs * fs));
  for (std::size_t j = 0; j < s.size(); ++j)
    s[j] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * double(j) / fs));
  return s;
}

MeterSnapshot view_of(m::Analysis& a) {
  a.read_out();
  MeterSnapshot v;
  a.write(v);
  return v;
}

m::Analysis analysis(m::LeqWindows windows = {60, 900}, float decay = 6, std::vector<float> cal = {}) {
  return m::Analysis(m::framing(8192), FS, std::move(cal), Response::Fast, decay, windows);
}

}  // namespace

TEST(MeterFraming, TheLengthIsHeldToItsRangeAndHopsAQuarter) {
  struct Case {
    std::uint64_t fft;
    m::Framing want;
  };
  for (const auto& c : {Case{512, {1024, 256}}, Case{100000, {65536, 16384}}, Case{3000, {3000, 750}},
                        Case{8192, {8192, 2048}}})
    EXPECT_EQ(m::framing(c.fft), c.want) << c.fft;
}

TEST(MeterWeighting, ZeroAtOneKilohertzAndTheStandardsTableElsewhere) {
  EXPECT_NEAR(m::a_weight_db(1000), 0, 0.01);
  EXPECT_NEAR(m::c_weight_db(1000), 0, 0.01);
  struct Case {
    float hz, a, c;
  };
  // IEC 61672-1 table, rounded to 0.1 dB, where the nominal frequency is the exact one.
  for (const auto& c : {Case{100, -19.1f, -0.3f}, Case{8000, -1.1f, -3.0f}, Case{10000, -2.5f, -4.4f}}) {
    EXPECT_NEAR(m::a_weight_db(c.hz), c.a, 0.06) << c.hz;
    EXPECT_NEAR(m::c_weight_db(c.hz), c.c, 0.06) << c.hz;
  }
}

TEST(MeterAnalysis, TheFirstFrameComesAfterAWholeWindowAndSetsTheLevels) {
  auto a = analysis();
  const auto s = sine(1000, 1.0f, 1.0f);
  EXPECT_EQ(a.feed(std::span(s).first(8191)), 0u);
  EXPECT_EQ(a.frames(), 0u);
  EXPECT_EQ(a.feed(std::span(s).subspan(8191, 1)), 1u);
  // No fade-in from zero: one frame gives the whole level; a full-scale sine reads -3 dB.
  const auto v = view_of(a);
  EXPECT_NEAR(v.spl_db[0], -3.01f, 0.02f);
  EXPECT_NEAR(v.spl_db[1], -3.01f, 0.05f);
  EXPECT_NEAR(v.spl_db[2], -3.01f, 0.05f);
  EXPECT_NEAR(v.mic_db, -3.01f, 0.02f);
  EXPECT_EQ(v.frames, 1u);
  ASSERT_EQ(v.spectrum.size(), 240u);
  ASSERT_EQ(v.spectrum_peak.size(), 240u);
  EXPECT_EQ(v.spectrum, v.spectrum_peak);
  float top = MINUS_INF;
  for (const auto& p : v.spectrum) {
    top = std::max(top, p.mag_db);
    EXPECT_EQ(p.phase_deg, 0.0f);
    EXPECT_EQ(p.coherence, 1.0f);
  }
  EXPECT_GT(top, -6.0f);
  // A frame per hop of a long backlog, in one call.
  EXPECT_EQ(a.feed(std::span(s).subspan(8192, 4 * 2048 + 100)), 4u);
  EXPECT_EQ(a.frames(), 5u);
}

TEST(MeterAnalysis, LeqOverItsWindowIsTheLevelAndMaximaWaitForTheirWindows) {
  auto a = analysis({2, 5});
  a.feed(sine(1000, 0.1f, 0.5f));
  auto v = view_of(a);
  // Within the first second the level maxima are not yet taken, nor the windowed LAeq ones.
  EXPECT_EQ(v.max_db, (std::array<float, 5>{MINUS_INF, MINUS_INF, MINUS_INF, MINUS_INF, MINUS_INF}));
  EXPECT_EQ(v.leq_secs, 0u);

  a.feed(sine(1000, 0.1f, 2.0f));
  v = view_of(a);
  EXPECT_EQ(v.leq_secs, 2u);
  EXPECT_NEAR(v.leq_db[0], -23.01f, 0.05f);
  EXPECT_NEAR(v.leq_db[1], -23.01f, 0.05f);
  EXPECT_NEAR(v.max_db[0], v.spl_db[0], 1e-4f);
  EXPECT_NEAR(v.max_db[3], v.leq_db[0], 1e-4f);
  EXPECT_EQ(v.max_db[4], MINUS_INF);

  // Ten times quieter: the short window follows first; the long one is covered now.
  a.feed(sine(1000, 0.01f, 3.2f));
  v = view_of(a);
  EXPECT_EQ(v.leq_secs, 5u);
  EXPECT_NEAR(v.leq_db[0], -43.01f, 0.05f);
  EXPECT_GT(v.leq_db[1], -33.0f);
  EXPECT_NEAR(v.max_db[1], -23.01f, 0.05f);
  EXPECT_NEAR(v.max_db[3], -23.01f, 0.05f);
  EXPECT_EQ(v.max_db[4], v.leq_db[1]);
  const float loud_long = v.leq_db[1];

  a.feed(sine(1000, 0.01f, 8.0f));
  v = view_of(a);
  EXPECT_EQ(v.leq_secs, 5u);
  EXPECT_NEAR(v.leq_db[1], -43.01f, 0.05f);
  EXPECT_EQ(v.max_db[4], loud_long);

  // Reset restarts LAeq and the maxima, not the frame count.
  const auto frames = v.frames;
  a.reset();
  v = view_of(a);
  EXPECT_EQ(v.leq_secs, 0u);
  EXPECT_EQ(v.max_db[3], MINUS_INF);
  EXPECT_EQ(v.frames, frames);
}

TEST(MeterAnalysis, AShortWindowOfZeroIsThePartialSecond) {
  auto a = analysis({0, 900});
  a.feed(sine(1000, 0.1f, 8192 / FS));
  const auto v = view_of(a);
  EXPECT_NEAR(v.leq_db[0], -23.01f, 0.05f);
  EXPECT_EQ(v.max_db[3], v.leq_db[0]);
}

TEST(MeterAnalysis, WindowsBeyondTheHourKeptAreHeldToIt) {
  // A low rate keeps the hour short to analyse.
  constexpr float fs = 1024;
  m::Analysis a(m::framing(1024), fs, {}, Response::Fast, 6, {10000, 5000});
  a.feed(sine(100, 0.1f, 3601, fs));
  const auto v = view_of(a);
  EXPECT_EQ(v.leq_secs, m::LEQ_MOST_SECS);
  EXPECT_NEAR(v.max_db[3], v.leq_db[0], 1e-4f);
  EXPECT_NEAR(v.max_db[4], v.leq_db[1], 1e-4f);
}

TEST(MeterAnalysis, PeakHoldFallsByItsDecayAndRestartsAfterReset) {
  for (float decay : {0.0f, 6.0f}) {
    auto a = analysis({60, 900}, decay);
    a.feed(sine(1000, 0.1f, 1.0f));
    const auto loud = view_of(a);
    a.feed(std::vector<float>(24000, 0.0f));
    const auto early = view_of(a);
    // 24 hops of silence more: 1.024 s.
    a.feed(std::vector<float>(24 * 2048, 0.0f));
    const auto late = view_of(a);
    const auto at = static_cast<std::size_t>(std::round(engine::tf::grid_position(1000)));
    EXPECT_LT(late.spectrum[at].mag_db, loud.spectrum[at].mag_db - 20) << decay;
    EXPECT_NEAR(late.spectrum_peak[at].mag_db, early.spectrum_peak[at].mag_db - decay * 1.024f, 0.01f)
        << decay;
    EXPECT_LE(early.spectrum_peak[at].mag_db, loud.spectrum_peak[at].mag_db) << decay;

    a.reset();
    a.feed(std::vector<float>(2048, 0.0f));
    const auto after = view_of(a);
    EXPECT_EQ(after.spectrum_peak, after.spectrum) << decay;
  }
}

TEST(MeterAnalysis, TheResponseSetsHowFastTheSpectrumFollowsButNotTheLevels) {
  auto fast = analysis();
  auto slow = analysis();
  slow.set_response(Response::Slow);
  for (auto* a : {&fast, &slow}) {
    a->feed(sine(1000, 0.1f, 1.0f));
    a->feed(sine(1000, 0.01f, 0.25f));
  }
  const auto f = view_of(fast), s = view_of(slow);
  const auto at = static_cast<std::size_t>(std::round(engine::tf::grid_position(1000)));
  // A quarter second after a 20 dB drop: Fast is within 3 dB of the new level, Slow not.
  EXPECT_LT(f.spectrum[at].mag_db, s.spectrum[at].mag_db - 5);
  EXPECT_EQ(f.spl_db, s.spl_db);
}

TEST(MeterAnalysis, ACalibrationCorrectsThePointsItCovers) {
  const auto noise = [] {
    std::vector<float> s(48000);
    std::uint32_t x = 1;
    for (float& v : s) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      v = 0.1f * (static_cast<float>(x) * 0x1p-32f - 0.5f);
    }
    return s;
  }();
  auto plain = analysis();
  auto calibrated = analysis({60, 900}, 6, {10.0f, -5.0f});
  plain.feed(noise);
  calibrated.feed(noise);
  const auto p = view_of(plain), c = view_of(calibrated);
  EXPECT_NEAR(c.spectrum[0].mag_db, p.spectrum[0].mag_db - 10, 1e-3f);
  EXPECT_NEAR(c.spectrum[1].mag_db, p.spectrum[1].mag_db + 5, 1e-3f);
  EXPECT_NEAR(c.spectrum_peak[0].mag_db, p.spectrum_peak[0].mag_db - 10, 1e-3f);
  for (std::size_t i = 2; i < 240; ++i) EXPECT_EQ(c.spectrum[i].mag_db, p.spectrum[i].mag_db) << i;
  EXPECT_EQ(c.mic_db, p.mic_db);
}

TEST(MeterLeq, KeepsTheNewestHourAndCarriesTheRemainder) {
  m::Leq leq;
  // Frames of 0.6 s: a bucket completes at 1.2 s and the 0.2 s carry into the next.
  for (int i = 0; i < 4; ++i) leq.add(1.0, 600, 1000);
  EXPECT_EQ(leq.complete(), 2u);
  leq.clear();
  for (std::uint32_t s = 0; s < 100; ++s) leq.add(1.0, 1000, 1000);                // 0 dB
  for (std::uint32_t s = 0; s < m::LEQ_MOST_SECS; ++s) leq.add(0.01, 1000, 1000);  // -20 dB
  EXPECT_EQ(leq.complete(), m::LEQ_MOST_SECS);
  EXPECT_NEAR(leq.over(m::LEQ_MOST_SECS), -20.0, 1e-9);
  leq.add(1.0, 500, 1000);  // the partial second counts in every window
  EXPECT_NEAR(leq.over(0), 0.0, 1e-9);
  EXPECT_NEAR(leq.over(1), 10 * std::log10(1.01 / 2), 1e-9);
}
