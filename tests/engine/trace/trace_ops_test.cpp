// Operations on a trace: computed traces, display points, the wire copy, polarity, layer
// unfolding and the list helpers used by project edits.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/engine/trace/trace.hpp"
#include "tests/support/demo_project.hpp"

namespace {

using engine::tf::GridValue;
using engine::trace::Layer;
using engine::trace::Trace;

// 240 grid values whose level and phase change along the grid, so any mix-up shows.
std::vector<GridValue> ramp() {
  std::vector<GridValue> v(240);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Magnitudes run from 0.01 to 1.205 and phases from -3 to 4.17 radians. The end of the ramp
    // lies past half a turn, so its phase has to come out wrapped, near -121 degrees.
    const float mag = 0.01f + 0.005f * static_cast<float>(i);
    v[i] = {std::polar(mag, 0.03f * static_cast<float>(i) - 3.0f), static_cast<float>(i) / 239.0f};
  }
  return v;
}

// Points are compared with the values passed in, so a caller can say whether they should come from
// the measured or the windowed values. Coherence is checked against the trace's own confidence in
// both cases.
void expect_points_of(const Trace& t, const std::vector<engine::trace::Complex>& values) {
  ASSERT_EQ(t.points.size(), 240u);
  const auto& f = engine::tf::point_freq();
  for (std::size_t i = 0; i < 240; ++i) {
    const std::complex<double> z(values[i].first, values[i].second);
    EXPECT_EQ(t.points[i].freq, f[i]);
    // The magnitude is floored at 1e-9, so a zero value reads -180 dB instead of minus infinity.
    EXPECT_NEAR(t.points[i].mag_db, 20.0 * std::log10(std::max(std::abs(z), 1e-9)), 1e-4) << i;
    EXPECT_NEAR(t.points[i].phase_deg, std::arg(z) * 180.0 / std::numbers::pi, 1e-3) << i;
    EXPECT_EQ(t.points[i].coherence, t.confidence[i]);
  }
}

TEST(TraceMake, ComputedTraceTakesTheBinsAndDefaults) {
  const auto bins = ramp();
  const Trace t = Trace::make("Sum", 96000, 12, bins, 0.6f);
  EXPECT_EQ(t.name, "Sum");
  EXPECT_EQ(t.source, "Sum");
  EXPECT_EQ(t.position, "Position 1");
  EXPECT_EQ(t.fs, 96000u);
  EXPECT_EQ(t.delay_samples, 12u);
  EXPECT_EQ(t.gate, 0.6f);
  ASSERT_EQ(t.h.size(), 240u);
  // Equality is exact: the bins are taken over without any calculation.
  for (std::size_t i = 0; i < 240; ++i) {
    EXPECT_EQ(t.h[i], std::make_pair(bins[i].h.real(), bins[i].h.imag()));
    EXPECT_EQ(t.confidence[i], bins[i].c);
  }
  EXPECT_EQ(t.n, 0u);
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.frame_size, 0u);
  EXPECT_TRUE(t.ir.empty() && t.arrivals.empty() && t.layers.empty() && t.cal.empty() && t.windowed.empty());
  EXPECT_TRUE(t.visible && t.used && !t.flipped);
  expect_points_of(t, t.h);
  EXPECT_TRUE(t.validate_received().has_value());
}

TEST(TraceMake, WithPointsKeepsTheShapeButNotTheMeasurement) {
  // Each property set here differs from its default, so a field that is wrongly kept or wrongly
  // reset shows up below.
  Trace self = Trace::make("Left", 48000, 480, ramp(), 0.7f);
  self.source = "Mains";
  self.position = "Balcony";
  self.visible = false;
  self.used = false;
  self.id = 9;
  self.layers = {{1024, 1.0f, {1, 2}}};
  self.set_flipped(true);

  std::vector<GridValue> flat(240, GridValue{{1.0f, 0.0f}, 1.0f});
  const Trace t = self.with_points(flat);
  EXPECT_EQ(t.name, "Left");
  EXPECT_EQ(t.source, "Mains");
  EXPECT_EQ(t.position, "Balcony");
  EXPECT_EQ(t.fs, 48000u);
  EXPECT_EQ(t.delay_samples, 480u);
  EXPECT_EQ(t.gate, 0.7f);
  EXPECT_FALSE(t.visible);
  EXPECT_FALSE(t.used);
  // The result is a new trace and does not take over the id of the one it came from.
  EXPECT_EQ(t.id, 0u);
  // The new values are taken as they are, so the flag must be clear. If it were kept, switching
  // the polarity back would negate values that were never negated.
  EXPECT_FALSE(t.flipped);
  EXPECT_TRUE(t.layers.empty());
  EXPECT_EQ(t.h[17], std::make_pair(1.0f, 0.0f));
  expect_points_of(t, t.h);
}

TEST(TracePoints, RebuiltFromWindowedValuesWhenThereAreAny) {
  Trace t = Trace::make("A", 48000, 0, ramp(), 0.5f);
  // The value -2i has a phase of -90 degrees, which no measured value at the points checked could
  // be mistaken for.
  t.windowed.assign(240, {0.0f, -2.0f});
  t.rebuild_points();
  expect_points_of(t, t.windowed);
  EXPECT_NEAR(t.points[3].phase_deg, -90.0f, 1e-4);

  // Points do not follow a change of the windowed values by themselves; rebuild_points has to be
  // called after it. With none left it goes back to h.
  t.windowed.clear();
  t.rebuild_points();
  expect_points_of(t, t.h);
}

TEST(TraceWire, LeavesLayersAndCalibrationBehind) {
  Trace full = Trace::make("A", 48000, 0, ramp(), 0.5f);
  full.layers = {{32768, 0.5f, {1, -1}}, {16384, 0.25f, {3}}};
  full.cal.assign(240, 1.0f);
  full.windowed.assign(240, {0.25f, 0.5f});
  // A deliberately wrong value, which the wire copy must replace with the size of the first layer.
  full.frame_size = 4;
  full.id = 3;

  const Trace w = full.wire();
  // The windowed values take the place of h, so the receiver shows what the sender shows without
  // needing the layers.
  EXPECT_EQ(w.h, full.windowed);
  EXPECT_EQ(w.frame_size, 32768u);
  EXPECT_TRUE(w.layers.empty() && w.cal.empty() && w.windowed.empty() && w.points.empty());
  EXPECT_EQ(w.confidence, full.confidence);
  EXPECT_EQ(w.id, 3u);
  EXPECT_EQ(w.name, "A");

  Trace plain = Trace::make("B", 48000, 0, ramp(), 0.5f);
  plain.frame_size = 8192;
  const Trace pw = plain.wire();
  EXPECT_EQ(pw.h, plain.h);
  // Without layers there is no size to take, so the trace's own frame size is kept.
  EXPECT_EQ(pw.frame_size, 8192u);
  EXPECT_TRUE(pw.validate_received().has_value());

  // What a client does with it: the points come back from the windowed values.
  Trace received = w;
  // The copy's windowed list is empty, so the points are built from h, which now holds the
  // sender's windowed values.
  received.rebuild_points();
  expect_points_of(received, full.windowed);
}

TEST(TracePolarity, FlipNegatesOnceAndBackRestoresAllButTheLowestSample) {
  Trace t = Trace::make("A", 48000, 0, ramp(), 0.5f);
  t.windowed.assign(240, {0.25f, -0.5f});
  // -32768 has no positive counterpart in 16 bits. It is limited to 32767 when flipped and comes
  // back as -32767, the one sample that is not restored.
  t.layers = {{1024, 0.5f, {-32768, 32767, -1, 0, 5}}};
  t.ir = {0.0f, -12.0f};
  t.arrivals = {{1.0f, 0.0f}};
  t.cal.assign(240, 2.0f);
  t.ir_ms = 80.0f;
  // The points must match the windowed values before the copy is taken, since the final check
  // compares them after flipping back.
  t.rebuild_points();
  const Trace original = t;

  t.set_flipped(true);
  // Asking for the state the trace is already in changes nothing; a second negation would restore
  // the original signs.
  t.set_flipped(true);
  EXPECT_TRUE(t.flipped);
  for (std::size_t i = 0; i < 240; ++i) {
    EXPECT_EQ(t.h[i], std::make_pair(-original.h[i].first, -original.h[i].second));
    EXPECT_EQ(t.windowed[i], std::make_pair(-0.25f, 0.5f));
  }
  EXPECT_EQ(t.layers[0].ir, (std::vector<std::int16_t>{32767, -32767, 1, 0, -5}));
  EXPECT_EQ(t.confidence, original.confidence);
  // The view holds levels in decibels, which do not depend on the sign of the response.
  EXPECT_EQ(t.ir, original.ir);
  EXPECT_EQ(t.arrivals, original.arrivals);
  EXPECT_EQ(t.cal, original.cal);
  EXPECT_EQ(t.ir_ms, original.ir_ms);
  // No rebuild is called in between: set_flipped brings the points up to date itself.
  expect_points_of(t, t.windowed);

  t.set_flipped(false);
  EXPECT_FALSE(t.flipped);
  EXPECT_EQ(t.h, original.h);
  EXPECT_EQ(t.windowed, original.windowed);
  EXPECT_EQ(t.layers[0].ir, (std::vector<std::int16_t>{-32767, 32767, -1, 0, 5}));
  EXPECT_EQ(t.points, original.points);
}

TEST(TraceLayer, UnfoldsWithTheMillisecondBeforeTimeZeroAtTheEnd) {
  struct Case {
    float fs;
    std::size_t n;
    std::size_t stored;  // samples kept
    std::size_t pre;     // index of time zero among them
  };
  // The first two store half the transform plus the millisecond: 512 + 48 = 560 and 512 + 44 =
  // 556. The third keeps just 4 samples from time zero on, so nearly the whole response is
  // padding.
  const Case cases[] = {{48000.0f, 1024, 560, 48}, {44100.0f, 1024, 556, 44}, {96000.0f, 2048, 100, 96}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fs);
    Layer layer{c.n, 0.5f, {}};
    // Samples count up from 1, so none of them can be mistaken for the zero padding. With a scale
    // of 0.5 the products are exact and can be compared for equality.
    for (std::size_t k = 0; k < c.stored; ++k) layer.ir.push_back(static_cast<std::int16_t>(k + 1));
    const auto x = engine::trace::unfold(layer, c.fs);
    ASSERT_EQ(x.size(), c.n);
    EXPECT_EQ(x[c.n - c.pre], 0.5f);                        // stored sample 0
    EXPECT_EQ(x[0], 0.5f * static_cast<float>(c.pre + 1));  // stored sample pre: time zero
    for (std::size_t k = 0; k < c.stored; ++k)
      EXPECT_EQ(x[(c.n - c.pre + k) % c.n], 0.5f * static_cast<float>(k + 1));
    // Samples between the end of the stored part and the millisecond before time zero must be
    // zero: 512 to 975 in the first case.
    for (std::size_t t = c.stored - c.pre; t < c.n - c.pre; ++t) EXPECT_EQ(x[t], 0.0f) << t;
  }
}

TEST(TraceLayer, ViewStaysWithoutLayers) {
  Trace t = Trace::make("A", 48000, 0, ramp(), 0.5f);
  t.ir = {-3.0f};
  t.arrivals = {{4.0f, -1.0f}};
  t.ir_ms = 160.0f;
  const Trace before = t;
  // The view cannot be computed again without layers, so the one the trace already has must
  // survive.
  t.render_ir();
  EXPECT_EQ(t, before);
}

TEST(TraceRenderViews, TracesRenderedTogetherMatchEachRenderedAlone) {
  // More traces than workers, with different responses, some without layers.
  std::vector<Trace> traces = demo::show(9).traces;
  traces.push_back(Trace::make("Sum", 48000, 0, ramp(), 0.5f));
  std::vector<Trace> alone = traces;
  for (Trace& t : alone) {
    t.render_ir();
    t.rebuild_points();
  }
  for (Trace& t : traces) {
    // Traces without layers keep their views, because clearing those would lose data that
    // rendering cannot bring back.
    if (t.layers.empty()) continue;
    t.ir.clear();
    t.arrivals.clear();
    t.ir_ms = 0;
    t.points.clear();
  }
  std::vector<Trace*> all;
  // The pointers refer to elements of traces, so the vector must not grow between here and the
  // call.
  for (Trace& t : traces) all.push_back(&t);
  engine::trace::render_views(all);
  ASSERT_EQ(traces.size(), alone.size());
  for (std::size_t i = 0; i < traces.size(); ++i) {
    EXPECT_FALSE(traces[i].points.empty()) << i;
    EXPECT_EQ(traces[i], alone[i]) << i;
  }
  engine::trace::render_views({});  // nothing to do, no worker started
}

Trace at(std::string position, std::string source, bool used = true) {
  Trace t;
  // The name has to be built first, as the two strings are moved from in the next lines.
  t.name = source + "@" + position;
  t.position = std::move(position);
  t.source = std::move(source);
  t.used = used;
  return t;
}

TEST(TraceLists, UntickKeepsTheFirstUsedTraceOfEachPositionAndSource) {
  std::vector<Trace> traces = {at("P1", "S1"), at("P1", "S1"), at("P1", "S2"), at("P2", "S1")};
  engine::trace::untick_duplicates(traces);
  EXPECT_EQ((std::vector<bool>{traces[0].used, traces[1].used, traces[2].used, traces[3].used}),
            (std::vector<bool>{true, false, true, true}));

  // An unused trace does not claim its position and source. The second trace is therefore the one
  // kept, and the first is not ticked in its place.
  std::vector<Trace> unused_first = {at("P1", "S1", false), at("P1", "S1"), at("P1", "S1")};
  engine::trace::untick_duplicates(unused_first);
  EXPECT_EQ((std::vector<bool>{unused_first[0].used, unused_first[1].used, unused_first[2].used}),
            (std::vector<bool>{false, true, false}));
}

TEST(TraceLists, PositionsInOrderOfFirstAppearance) {
  const std::vector<Trace> traces = {at("Front", "A"), at("Back", "A"), at("Front", "B")};
  // "Front" occurs twice but is listed once, at the place where it first appears.
  EXPECT_EQ(engine::trace::positions(traces), (std::vector<std::string>{"Front", "Back"}));
  EXPECT_TRUE(engine::trace::positions({}).empty());
}

}  // namespace
