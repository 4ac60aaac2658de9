// The views and captures of a layer set fed with a known system: calibration, windowing,
// accumulation and the captured trace.
#include <gtest/gtest.h>

#include <cmath>

#include "src/engine/analyzer/views.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/merge.hpp"
#include "src/engine/tf/points.hpp"
#include "src/engine/tf/windowed.hpp"
#include "src/engine/trace/trace.hpp"

namespace an = engine::analyzer;
using engine::wire::Signal;

namespace {

constexpr std::uint32_t FS = 48000;

// White noise as the reference; the microphone hears it at half level with an echo at
// `echo` samples of a quarter level.
an::LayerSet measured(std::size_t echo, float seconds = 4) {
  auto set = an::build_layers({}, Signal::Pink, FS, 4, 1, 0.5f);
  const std::size_t n = std::size_t(FS * seconds);
  std::vector<float> ref(n), mic(n);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    ref[i] = float(x) / 4294967296.0f - 0.5f;
    mic[i] = 0.5f * ref[i] + (echo > 0 && i >= echo ? 0.25f * ref[i - echo] : 0.0f);
  }
  for (auto& l : set.layers) l.reset(0);
  for (std::size_t at = 0; at < n; at += 4800) {
    const std::size_t len = std::min<std::size_t>(4800, n - at);
    for (std::size_t i = 0; i < set.layers.size(); ++i) {
      auto& l = set.layers[i];
      const std::size_t r = l.push({mic.data() + at, len}, {ref.data() + at, len});
      if (r > 0 && l.frames >= l.avg_frames) set.accumulators[i].add(l, r);
    }
  }
  return set;
}

}  // namespace

TEST(Views, CalibrationShiftsTheCurveAndSpectrumByItsValue) {
  const auto set = measured(0);
  std::vector<float> cal(engine::tf::GRID_POINTS);
  for (std::size_t i = 0; i < cal.size(); ++i) cal[i] = -3.0f + 0.05f * float(i);
  const auto plain = an::build_views(set, false, 0, {}, FS);
  const auto calibrated = an::build_views(set, false, 0, cal, FS);
  ASSERT_EQ(plain.points.size(), 240u);
  for (std::size_t i = 0; i < 240; ++i) {
    EXPECT_NEAR(plain.points[i].mag_db, -6.02f, 0.1f) << i;
    EXPECT_NEAR(calibrated.points[i].mag_db, plain.points[i].mag_db - cal[i], 1e-3f) << i;
    EXPECT_NEAR(calibrated.points[i].phase_deg, plain.points[i].phase_deg, 1e-3f);
    EXPECT_EQ(calibrated.points[i].coherence, plain.points[i].coherence);
    EXPECT_NEAR(calibrated.spectrum[i].mag_db, plain.spectrum[i].mag_db - cal[i], 1e-3f) << i;
  }
  // White noise of RMS 0.5 / sqrt 12 spreads evenly: each band holds its share of the power.
  EXPECT_NEAR(plain.spectrum[200].mag_db - plain.spectrum[100].mag_db,
              10 * std::log10(engine::tf::point_freq()[200] / engine::tf::point_freq()[100]), 1.0f);
  EXPECT_TRUE(plain.harmonics.empty());
}

TEST(Views, CyclesShowTheResponseThroughAWindow) {
  // An echo after 10 ms combs the plain response; a 6-cycle window leaves it out above 1 kHz.
  const auto set = measured(480);
  const auto plain = an::build_views(set, false, 0, {}, FS);
  const auto windowed = an::build_views(set, false, 6, {}, FS);
  float plain_spread = 0, windowed_spread = 0;
  for (std::size_t i = 0; i < 240; ++i) {
    if (engine::tf::point_freq()[i] < 1000) continue;
    plain_spread = std::max(plain_spread, std::abs(plain.points[i].mag_db + 6.02f));
    windowed_spread = std::max(windowed_spread, std::abs(windowed.points[i].mag_db + 6.02f));
    EXPECT_EQ(windowed.points[i].coherence, plain.points[i].coherence);
  }
  EXPECT_GT(plain_spread, 2.0f);
  EXPECT_LT(windowed_spread, 1.0f);
  // The impulse view shows both arrivals, at 0 and 10 ms.
  ASSERT_GE(plain.arrivals.size(), 2u);
  EXPECT_NEAR(plain.arrivals[0].ms, 0.0f, 0.05f);
  EXPECT_NEAR(plain.arrivals[1].ms, 10.0f, 0.05f);
  EXPECT_EQ(plain.ir.size(), 600u);
  EXPECT_EQ(plain.ir_ms, 40.0f);
}

TEST(Views, AccumulationShowsWhatTheAccumulatorsHold) {
  auto set = measured(0);
  const auto full = an::build_views(set, true, 0, {}, FS);
  ASSERT_EQ(full.accumulated.size(), 240u);
  for (std::size_t i = 0; i < 240; ++i) EXPECT_NEAR(full.accumulated[i].mag_db, -6.02f, 0.1f) << i;
  for (std::size_t k = 1; k < 10; ++k) EXPECT_GT(full.fill[k], 0.0f) << k;
  EXPECT_GT(full.coherence, 0.2f);

  for (auto& acc : set.accumulators) acc.clear();
  const auto empty = an::build_views(set, true, 0, {}, FS);
  for (const auto& p : empty.accumulated) {
    EXPECT_EQ(p.mag_db, -180.0f);
    EXPECT_EQ(p.coherence, 0.0f);
  }
  EXPECT_EQ(empty.fill, (std::array<float, 10>{}));
  EXPECT_EQ(empty.coherence, 0.0f);
  // The impulse view falls back to the live layer.
  EXPECT_EQ(empty.ir, an::build_views(set, false, 0, {}, FS).ir);
}

TEST(Views, ACaptureComesFromTheAccumulatorsWhileTheyHoldData) {
  auto set = measured(0);
  std::vector<float> cal(240, 1.5f);
  auto from_acc = an::capture(set, true, "Take", FS, 12, cal, 0.5f);
  ASSERT_TRUE(from_acc.validate()) << from_acc.validate().error();
  EXPECT_EQ(from_acc.name, "Take");
  EXPECT_EQ(from_acc.delay_samples, 12u);
  EXPECT_EQ(from_acc.layers.size(), 4u);
  EXPECT_EQ(from_acc.cal, cal);
  EXPECT_EQ(from_acc.gate, 0.5f);
  const auto shown = an::build_views(set, true, 0, cal, FS);
  for (std::size_t i = 0; i < 240; ++i) {
    EXPECT_NEAR(from_acc.points[i].mag_db, shown.accumulated[i].mag_db, 1e-3f) << i;
    EXPECT_NEAR(from_acc.points[i].coherence, shown.accumulated[i].coherence, 1e-6f) << i;
  }
  // Without data in the accumulators (or with accumulation off) the live layers give it.
  for (auto& acc : set.accumulators) acc.clear();
  const auto live = an::build_views(set, false, 0, cal, FS);
  for (bool accumulating : {true, false}) {
    auto from_layers = an::capture(set, accumulating, "Take", FS, 12, cal, 0.5f);
    for (std::size_t i = 0; i < 240; ++i)
      EXPECT_NEAR(from_layers.points[i].mag_db, live.points[i].mag_db, 1e-3f) << i;
  }
}

// A view reads of each layer only the bins that its points in the blend need: its curves are
// those of the whole layers blended, value for value, with and without cycles.
TEST(Views, CurvesAreTheBlendOfTheWholeLayers) {
  namespace tf = engine::tf;
  const auto set = measured(480);
  std::vector<float> cal(tf::GRID_POINTS);
  for (std::size_t i = 0; i < cal.size(); ++i) cal[i] = 0.02f * float(i);
  const auto whole_curve = [&](const auto& sources, float cycles) {
    std::vector<std::vector<tf::GridValue>> grids;
    for (const auto& source : sources) {
      engine::trace::LayerSpectrum s{source.size, std::vector<tf::GridValue>(source.size / 2)};
      source.bins(s.bins);
      auto& grid = grids.emplace_back(engine::trace::grid_of(s, float(FS)));
      if (cycles > 0) {
        const auto x = engine::trace::impulse_of(s);
        for (std::size_t i = 0; i < grid.size(); ++i)
          grid[i].h = tf::windowed_at(x, float(FS), tf::point_freq()[i], cycles);
      }
    }
    return tf::points_of(tf::merge_cal(grids, cal, float(FS)));
  };
  for (const float cycles : {0.0f, 6.0f}) {
    const auto v = an::build_views(set, true, cycles, cal, FS);
    const auto live = whole_curve(set.layers, cycles);
    const auto accumulated = whole_curve(set.accumulators, cycles);
    ASSERT_EQ(v.points.size(), live.size());
    ASSERT_EQ(v.accumulated.size(), accumulated.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
      EXPECT_EQ(v.points[i].mag_db, live[i].mag_db) << cycles << " " << i;
      EXPECT_EQ(v.points[i].phase_deg, live[i].phase_deg) << cycles << " " << i;
      EXPECT_EQ(v.points[i].coherence, live[i].coherence) << cycles << " " << i;
      EXPECT_EQ(v.accumulated[i].mag_db, accumulated[i].mag_db) << cycles << " " << i;
      EXPECT_EQ(v.accumulated[i].phase_deg, accumulated[i].phase_deg) << cycles << " " << i;
      EXPECT_EQ(v.accumulated[i].coherence, accumulated[i].coherence) << cycles << " " << i;
    }
  }
}
