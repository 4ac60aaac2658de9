// The live-view record of a stored or computed trace.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/engine/trace/trace.hpp"
#include "src/engine/wire/snapshot.hpp"

namespace {

using engine::tf::GridValue;
using engine::trace::Trace;
using engine::wire::Snapshot;

const auto& grid = engine::tf::point_freq();

// A computed trace at 48 kHz: a pure delay of `ms` with unit magnitude, confidence `conf(i)`.
template <class Conf>
Trace delayed(float ms, Conf conf) {
  std::vector<GridValue> v(240);
  for (std::size_t i = 0; i < 240; ++i) {
    const double phase = -2.0 * std::numbers::pi * grid[i] * ms / 1000.0;
    v[i] = {std::complex<float>(std::polar(1.0, phase)), conf(i)};
  }
  Trace t = Trace::make("Main L", 48000, 0, v, 0.4f);
  t.position = "FOH";
  return t;
}

void expect_quiet_flags(const Snapshot& s) {
  EXPECT_FALSE(s.found_delay);
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.warning);
  EXPECT_FALSE(s.lost);
  EXPECT_FALSE(s.accumulating);
  EXPECT_TRUE(s.accumulated.empty());
  EXPECT_TRUE(s.spectrum.empty());
  EXPECT_TRUE(s.harmonics.empty());
  EXPECT_EQ(s.found_quality, 0.0f);
  EXPECT_EQ(s.frames, 0u);
  EXPECT_EQ(s.mic_db, 0.0f);
  EXPECT_EQ(s.ref_db, 0.0f);
}

TEST(SnapshotOfTrace, StoredViewIsCopiedWithItsStatusAndFill) {
  // Confidence rises with the index, so each band's mean and the status mean are distinct.
  Trace t = delayed(0, [](std::size_t i) { return static_cast<float>(i) / 240.0f; });
  t.ir.assign(600, -30.0f);
  t.ir_ms = 80;
  t.arrivals = {{1.5f, 0.0f}, {7.25f, -9.0f}};
  t.delay_samples = 96;
  t.frame_size = 32768;
  const Snapshot s = Snapshot::of_trace(t);

  EXPECT_EQ(s.ir, t.ir);
  EXPECT_EQ(s.ir_ms, 80.0f);
  EXPECT_EQ(s.arrivals, t.arrivals);
  EXPECT_EQ(s.points, t.points);
  EXPECT_EQ(s.sample_rate, 48000u);
  EXPECT_EQ(s.delay_samples, 96u);
  EXPECT_EQ(s.gate, 0.4f);
  EXPECT_EQ(s.frame, 32768u);
  EXPECT_EQ(s.subject, "Main L");

  float sum = 0;
  int n = 0;
  for (const auto& p : t.points)
    if (p.freq >= 40 && p.freq <= 16000) sum += p.coherence, ++n;
  char mean[16];
  std::snprintf(mean, sizeof mean, "%.2f", sum / n);
  EXPECT_EQ(s.status, std::string("Viewing Main L at FOH, conf ") + mean);

  // Octave bands hold grid points 4 ... 27, 28 ... 51, ..., 220 ... 239.
  for (std::size_t band = 0; band < 10; ++band) {
    const std::size_t first = 4 + 24 * band;
    const std::size_t last = band == 9 ? 239 : first + 23;
    float want = 0;
    for (std::size_t i = first; i <= last; ++i) want += t.confidence[i];
    EXPECT_FLOAT_EQ(s.fill[band], want / static_cast<float>(last - first + 1)) << "band " << band;
  }
  expect_quiet_flags(s);

  t.layers.push_back({65536, 1.0f, {}});
  EXPECT_EQ(Snapshot::of_trace(t).frame, 65536u);
}

TEST(SnapshotOfTrace, PureDelayIsRebuiltAsOneArrival) {
  const Snapshot s = Snapshot::of_trace(delayed(5, [](std::size_t) { return 1.0f; }));
  EXPECT_EQ(s.ir.size(), 600u);
  EXPECT_EQ(s.ir_ms, 40.0f);
  // The one arrival of the delay. The grid ends at 20 kHz, so the rebuilt response rings at
  // that edge: its side lobes a quarter millisecond out sit at -24.95 dB, right at the arrival
  // threshold; they may be listed, but never as anything near the direct sound.
  ASSERT_FALSE(s.arrivals.empty());
  std::size_t direct = 0;
  for (std::size_t i = 0; i < s.arrivals.size(); ++i)
    if (s.arrivals[i].db == 0.0f) direct = i;
  EXPECT_NEAR(s.arrivals[direct].ms, 5.0f, 0.05f);
  EXPECT_EQ(s.arrivals[direct].db, 0.0f);
  for (std::size_t i = 0; i < s.arrivals.size(); ++i) {
    if (i == direct) continue;
    EXPECT_LE(s.arrivals[i].db, -25.0f);
    EXPECT_LE(std::abs(s.arrivals[i].ms - 5.0f), 0.35f);
  }
  EXPECT_EQ(s.status, "Viewing Main L at FOH, conf 1.00");
  expect_quiet_flags(s);
}

TEST(SnapshotOfTrace, SilentOrIncompleteTracesGiveAnEmptyView) {
  std::vector<GridValue> zeros(240, GridValue{{0, 0}, 1.0f});
  Trace silent = Trace::make("Off", 48000, 0, zeros, 0.4f);
  // Too few values or confidences, or no sample rate, is a caller error: no view, no fault.
  Trace short_values = delayed(5, [](std::size_t) { return 1.0f; });
  short_values.h.resize(100);
  Trace short_conf = delayed(5, [](std::size_t) { return 1.0f; });
  short_conf.confidence.resize(239);
  Trace no_rate = delayed(5, [](std::size_t) { return 1.0f; });
  no_rate.fs = 0;
  for (const Trace* t : {&silent, &short_values, &short_conf, &no_rate}) {
    const Snapshot s = Snapshot::of_trace(*t);
    EXPECT_TRUE(s.ir.empty()) << t->name;
    EXPECT_TRUE(s.arrivals.empty()) << t->name;
    expect_quiet_flags(s);
  }
}

}  // namespace
