// The frames loop without a display: its rounded keys, what a pass sends to a recorded page
// script and writes into the live views, and its pace on a fake frames channel.
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>

#include <gtest/gtest.h>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/points.hpp"
#include "channel/latest.hpp"
#include "shell/desktop_context.hpp"
#include "src/ui/main_window/plot/drawing_inputs.hpp"
#include "src/ui/main_window/plot/frames_loop.hpp"
#include "src/ui/main_window/plot/live_keys.hpp"
#include "tests/ui/main_window/support/cells_fixture.hpp"

namespace {

using namespace ui::main_window;
using main_window_test::CellsFixture;
using engine::wire::MeterSnapshot;
using engine::wire::Snapshot;
using ui::tf_plot::Updates;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

std::vector<engine::tf::Point> grid_points(float db) {
  std::vector<engine::tf::Point> out;
  for (float f : engine::tf::point_freq()) out.push_back({f, db, 0, 1});
  return out;
}

Snapshot live_snapshot(float ir_ms = 80) {
  Snapshot s;
  s.points = grid_points(-6);
  s.ir = std::vector<float>(600, -30);
  s.ir_ms = ir_ms;
  s.sample_rate = 48000;
  s.running = true;
  s.status = "Measuring";
  return s;
}

MeterSnapshot meter_snapshot(std::uint64_t frames) {
  MeterSnapshot m;
  m.spectrum = grid_points(-40);
  m.spectrum_peak = grid_points(-30);
  m.frames = frames;
  m.hop_secs = 0.1f;
  m.running = true;
  return m;
}

// A page script that records every list it is handed.
struct Recorder {
  std::vector<Updates> sent;
  PlotSender sender() {
    return [this](const Updates& u) -> std::expected<void, std::string> {
      sent.push_back(u);
      return {};
    };
  }
  const ui::tf_plot::Update* find(std::size_t list, std::string_view id, std::string_view attribute) const {
    for (const auto& u : sent.at(list))
      if (u.id == id && u.attribute == attribute) return &u;
    return nullptr;
  }
};

struct Loop : CellsFixture {
  Recorder page;
  LoopState state;
  void pass(const proto::Frames& frames) {
    frames_pass(cells.shared, cells.view, cells.design, cells.panes, state, frames, page.sender());
  }
};

TEST(LiveKeys, LevelsRoundToTheKeysResolutionAndNonNumbersMatchEachOther) {
  struct Case {
    float a, b;
    bool same;
  };
  const Case meter_cases[] = {
      {10.02f, 10.04f, true}, {10.04f, 10.06f, false}, {NaN, -NaN, true},
      {std::numeric_limits<float>::infinity(), NaN, true}, {1e30f, 1e31f, true},
  };
  for (const auto& c : meter_cases) {
    MeterSnapshot a, b;
    a.spl_db[1] = c.a;
    b.spl_db[1] = c.b;
    EXPECT_EQ(meter_key(a) == meter_key(b), c.same) << c.a << " vs " << c.b;
  }
  const Case ui_cases[] = {
      {-20.4f, -19.6f, true}, {-20.5f, -19.5f, false}, {NaN, NaN, true}, {3e38f, -3e38f, false},
  };
  for (const auto& c : ui_cases) {
    Snapshot a, b;
    a.mic_db = c.a;
    b.mic_db = c.b;
    a.found_quality = b.found_quality = c.a;  // huge and NaN qualities saturate, never overflow
    EXPECT_EQ(ui_key(a) == ui_key(b), c.same) << c.a << " vs " << c.b;
  }
  Snapshot a, b;  // a NaN arrival keeps its key, so it does not rewrite the live view each pass
  a.arrivals = b.arrivals = {{NaN, -3}};
  EXPECT_EQ(ui_key(a), ui_key(b));
}

TEST(FramesLoop, AnUnchangedTransferUpdateIsSentOnceAndAgainEveryTenthPass) {
  Loop t;
  const proto::Frames frames{live_snapshot(), std::nullopt};
  for (int i = 0; i < 11; ++i) t.pass(frames);
  ASSERT_EQ(t.page.sent.size(), 2u);  // passes 1 and 10
  EXPECT_EQ(t.page.sent[0], t.page.sent[1]);
  EXPECT_EQ(t.cells.view.live.peek().status, "Measuring");
  EXPECT_TRUE(t.cells.view.live.peek().running);

  auto peaked = frames;
  peaked.transfer->points[100].mag_db = 0;  // a peak: the magnitude is centred, so a shift alone draws the same
  t.pass(peaked);
  EXPECT_EQ(t.page.sent.size(), 3u);
}

// Between whole lists only the triples whose value changed travel; a change of the panels or
// every tenth pass sends the whole list again (the span triple never changes here, so it marks
// a whole list).
TEST(FramesLoop, BetweenWholeListsOnlyChangedTriplesAreSent) {
  Loop t;
  const proto::Frames frames{live_snapshot(), std::nullopt};
  auto peaked = frames;
  peaked.transfer->points[100].mag_db = 0;
  const auto whole = [&] { return t.page.find(t.page.sent.size() - 1, "tf-plot", "data-ir-ms") != nullptr; };

  t.pass(frames);
  ASSERT_TRUE(whole());
  const Updates first = t.page.sent.back();
  t.pass(peaked);
  ASSERT_EQ(t.page.sent.size(), 2u);
  const Updates& changed = t.page.sent.back();
  ASSERT_FALSE(changed.empty());
  EXPECT_LT(changed.size(), first.size());
  for (const auto& u : changed) {
    const auto* before = t.page.find(0, u.id, u.attribute);
    ASSERT_NE(before, nullptr) << u.id;
    EXPECT_NE(before->value, u.value) << u.id << " " << u.attribute << " did not change";
  }

  t.cells.shared.prefs.set(&engine::settings::Settings::show_phase, !t.cells.shared.prefs.peek().show_phase);
  t.pass(frames);
  EXPECT_TRUE(whole()) << "new panels need every value";

  for (int pass = 4; pass <= 10; ++pass) t.pass(pass % 2 ? peaked : frames);
  EXPECT_TRUE(whole()) << "the tenth pass";
  t.pass(peaked);
  EXPECT_FALSE(whole());
}

// The page keeps every value it was handed; a list it does not take leaves it as it was. After
// every pass it takes, the page must hold the whole list of that pass, also right after a
// dropped list (not just the triples that changed since the dropped one).
TEST(FramesLoop, ThePageHoldsTheWholeListAfterEveryPassItTakes) {
  Loop t;
  std::map<std::pair<std::string, std::string>, std::string> page;
  bool refuse = false;
  const PlotSender send = [&](const Updates& u) -> std::expected<void, std::string> {
    if (refuse) return std::unexpected("the page is busy");
    for (const auto& item : u) page[{item.id, std::string(item.attribute)}] = item.value;
    return {};
  };
  // The whole list a page that missed nothing would hold for these frames.
  const auto whole_list = [&](const proto::Frames& frames) {
    Updates whole;
    LoopState fresh;
    frames_pass(t.cells.shared, t.cells.view, t.cells.design, t.cells.panes, fresh, frames,
                [&](const Updates& u) -> std::expected<void, std::string> {
                  whole = u;
                  return {};
                });
    return whole;
  };
  const auto peaked = [](std::size_t at) {
    proto::Frames f{live_snapshot(), std::nullopt};
    f.transfer->points[at].mag_db = 0;
    return f;
  };
  const proto::Frames run[] = {peaked(100), peaked(120), peaked(120), peaked(140), peaked(140), peaked(100)};
  for (std::size_t pass = 0; pass < std::size(run); ++pass) {
    refuse = pass == 1 || pass == 3;
    frames_pass(t.cells.shared, t.cells.view, t.cells.design, t.cells.panes, t.state, run[pass], send);
    if (refuse) continue;
    std::vector<std::string> stale;
    for (const auto& item : whole_list(run[pass]))
      if (page[{item.id, std::string(item.attribute)}] != item.value) stale.push_back(item.id + " " + item.attribute);
    EXPECT_EQ(stale, std::vector<std::string>{}) << "after pass " << pass;
  }
}

// A page recovered after its web content died starts empty: the next pass hands it the whole
// list even when nothing changed, not only the triples that changed since the old page's list.
TEST(FramesLoop, ARecoveredPageGetsTheWholeListOnTheNextPass) {
  Loop t;
  t.cells.shared.window = std::make_shared<vexa_desktop::desktop_context::DesktopService>();
  const proto::Frames frames{live_snapshot(), std::nullopt};
  t.pass(frames);
  t.pass(frames);
  ASSERT_EQ(t.page.sent.size(), 1u);
  t.cells.shared.window->page_generation.set(1);
  t.pass(frames);
  ASSERT_EQ(t.page.sent.size(), 2u);
  EXPECT_EQ(t.page.sent[1], t.page.sent[0]);
  t.pass(frames);
  EXPECT_EQ(t.page.sent.size(), 2u) << "the recovered page holds the list now";
}

// A pass with the same frames keeps its last drawing only while nothing it draws from has
// changed: each change in the window, even one of a single number, is drawn by the next pass.
// Changes in the window that the plot shows, with the frames unchanged.
struct WindowChange {
  const char* change;
  std::function<void(Cells&)> make;
};
std::vector<WindowChange> window_changes() {
  return {
      {"a stored trace's level at one point",
       [](Cells& c) {
         auto traces = c.shared.engine.traces.peek();
         traces[0].points[120].mag_db += 0.5f;
         c.shared.engine.traces.set(std::move(traces));
       }},
      {"a stored trace's gate", [](Cells& c) {
         auto traces = c.shared.engine.traces.peek();
         traces[0].gate = 0.95f;
         c.shared.engine.traces.set(std::move(traces));
       }},
      {"the smoothing", [](Cells& c) { c.shared.prefs.set(&engine::settings::Settings::smoothing, std::uint8_t{3}); }},
      {"the level lock", [](Cells& c) { c.view.level_lock.set(LevelLock{-10, 0}); }},
  };
}

// One stored trace drawn at the current position.
void store_a_trace(Cells& cells) {
  engine::trace::Trace stored;
  stored.points = grid_points(-12);
  for (std::size_t k = 0; k < stored.points.size(); ++k) {
    stored.points[k].mag_db += k % 2 ? 3.0f : -3.0f;
    stored.points[k].coherence = k % 3 ? 1.0f : 0.9f;
  }
  stored.gate = 0.5f;
  stored.visible = true;
  stored.position = cells.shared.engine.position.peek();
  cells.shared.engine.traces.set({stored});
}

TEST(FramesLoop, APassWithTheSameFramesRedrawsEveryChangeInTheWindow) {
  for (const auto& c : window_changes()) {
    Loop t;
    store_a_trace(t.cells);
    const proto::Frames frames{live_snapshot(), std::nullopt};
    t.pass(frames);
    t.pass(frames);
    ASSERT_EQ(t.page.sent.size(), 1u) << c.change;
    c.make(t.cells);
    t.pass(frames);
    ASSERT_EQ(t.page.sent.size(), 2u) << c.change << " was not drawn";
    EXPECT_FALSE(t.page.sent.back().empty()) << c.change;
  }
}

TEST(FramesLoop, TheImpulseSpanNeverReadsBelowFortyMs) {
  struct Case {
    std::optional<float> ir_ms;  // none: nothing shown
    const char* sent;
  };
  const Case cases[] = {{std::nullopt, "40"}, {10, "40"}, {NaN, "40"}, {160, "160"}};
  for (const auto& c : cases) {
    Loop t;
    proto::Frames frames;
    if (c.ir_ms) frames.transfer = live_snapshot(*c.ir_ms);
    t.pass(frames);
    const auto* span = t.page.find(0, "tf-plot", "data-ir-ms");
    ASSERT_TRUE(span);
    EXPECT_EQ(span->value, c.sent);
  }
}

TEST(FramesLoop, AStopWithAWarningDropsTheSelectedTrace) {
  for (bool warning : {false, true}) {
    Loop t;
    t.cells.design.selected_trace.set(0);
    t.pass({live_snapshot(), std::nullopt});
    t.cells.shared.engine.run.update([&](proto::Run& r) {
      r.warning = warning;
      r.status = "No signal";
    });
    t.pass({});
    EXPECT_EQ(t.cells.design.selected_trace.peek().has_value(), !warning) << warning;
    EXPECT_FALSE(t.cells.view.live.peek().running);
    EXPECT_EQ(t.cells.view.live.peek().status, "No signal");
    EXPECT_EQ(t.cells.view.live.peek().sample_rate, 0u);
  }
}

// A sweep's run stops: the impulse panel's curve clears, and its marks with it, the arrivals
// and the distortion products alike.
TEST(FramesLoop, AStopClearsTheImpulsePanelsMarksWithItsCurve) {
  Loop t;
  auto sweep = live_snapshot();
  sweep.arrivals = {{0, 0}, {1.5f, -6}};
  sweep.harmonics = {{2, -90.5f}, {3, -94.5f}, {4, -97}, {5, -99}};
  t.pass({sweep, std::nullopt});
  ASSERT_EQ(t.cells.view.live.peek().harmonics.size(), 4u);
  t.cells.shared.engine.run.update([](proto::Run& r) { r.status = "Stopped"; });
  t.pass({});
  ASSERT_EQ(t.page.sent.size(), 2u);
  const auto* curve = t.page.find(1, "tf-ir", "d");
  ASSERT_TRUE(curve);
  EXPECT_EQ(curve->value, "M0 1000L1000 1000Z") << "the curve cleared";
  EXPECT_TRUE(t.cells.view.live.peek().arrivals.empty());
  EXPECT_TRUE(t.cells.view.live.peek().harmonics.empty());
}

// A sweep's first analysis finds its distortion products before any bin is confident enough for
// an impulse response, so the impulse panel stays empty. The products stand with the impulse
// response they belong to: out of the live view until it is drawn, in it with it, and out again
// with a view that draws nothing. A repeated view without a drawn impulse rewrites nothing.
TEST(FramesLoop, DistortionProductsComeWithTheirImpulseResponse) {
  Loop t;
  auto analysed = live_snapshot();
  analysed.ir.clear();
  analysed.harmonics = {{2, -60.2f}, {3, -70.4f}, {4, -75}, {5, -80}};
  t.pass({analysed, std::nullopt});
  ASSERT_TRUE(t.cells.view.live.peek().running);
  EXPECT_TRUE(t.cells.view.live.peek().harmonics.empty());
  int writes = 0;
  vdom::Signal<Snapshot> live = t.cells.view.live;
  vdom::Memo<int> watcher([live, &writes] {
    live();
    return ++writes;
  });
  watcher.read();
  t.pass({analysed, std::nullopt});
  watcher.read();
  EXPECT_EQ(writes, 1) << "the live view was written again";

  auto heard = analysed;
  heard.ir = std::vector<float>(600, -30);
  t.pass({heard, std::nullopt});
  EXPECT_EQ(t.cells.view.live.peek().harmonics, heard.harmonics);

  auto undrawn = heard;
  undrawn.points.clear();
  t.pass({undrawn, std::nullopt});
  EXPECT_TRUE(t.cells.view.live.peek().harmonics.empty());
}

// Until a sweep has played through once, most bins hold no signal: the analysis reads them as
// H = 0, the floor of the magnitude scale, where no curve shows. The read-out has no level,
// phase or coherence there; the bins the sweep has reached read out as usual.
TEST(FramesLoop, BinsWithoutSignalReadOutNothing) {
  Loop t;
  std::vector<engine::tf::GridValue> bins(engine::tf::GRID_POINTS);
  constexpr std::size_t FIRST = 100, LAST = 139;  // the bins the sweep has reached
  for (std::size_t k = FIRST; k <= LAST; ++k) bins[k] = {{0.5f, 0.0f}, 0.9f};
  auto first_sweep = live_snapshot();
  first_sweep.points = engine::tf::points_of(bins);
  t.pass({first_sweep, std::nullopt});
  const auto* pts = t.page.find(0, "tf-plot", "data-pts");
  ASSERT_TRUE(pts);
  std::vector<std::string> entries(1);
  for (char c : pts->value) {
    if (c == ';')
      entries.emplace_back();
    else
      entries.back().push_back(c);
  }
  ASSERT_EQ(entries.size(), engine::tf::GRID_POINTS);
  std::vector<std::size_t> read, reached;
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (!entries[k].empty()) read.push_back(k);
  for (std::size_t k = FIRST; k <= LAST; ++k) reached.push_back(k);
  EXPECT_EQ(read, reached) << "point 0 reads " << entries[0];
  EXPECT_NE(entries[FIRST].find(",0.0,0.90,"), std::string::npos)
      << "phase and coherence: " << entries[FIRST];
}

TEST(FramesLoop, SoundLevelViewSendsARowPerMeterFrameAndRedrawsOnSettings) {
  Loop t;
  t.cells.shared.engine.settings.set(&engine::settings::EngineSettings::view, engine::settings::View::Spl);
  const auto rows = [&](std::size_t list) { return t.page.find(list, "tf-spectrogram", "data-row"); };

  t.pass({std::nullopt, meter_snapshot(7)});
  ASSERT_EQ(t.page.sent.size(), 1u);
  ASSERT_TRUE(rows(0));
  EXPECT_TRUE(rows(0)->value.starts_with("7|-100.0|-20.0|0.1000|-40.0,")) << rows(0)->value;
  ASSERT_TRUE(t.page.find(0, "tf-plot", "data-pts"));
  EXPECT_EQ(t.page.find(0, "tf-plot", "data-pts")->value, "");
  EXPECT_TRUE(t.cells.view.meter.peek().running);

  t.pass({std::nullopt, meter_snapshot(7)});  // the same frame again
  EXPECT_EQ(t.page.sent.size(), 1u);

  t.cells.shared.prefs.set(&engine::settings::Settings::weighting, engine::tf::Weighting::A);
  t.pass({std::nullopt, meter_snapshot(7)});  // redrawn, without a second row for the frame
  ASSERT_EQ(t.page.sent.size(), 2u);
  EXPECT_FALSE(rows(1));

  auto empty = meter_snapshot(8);
  empty.spectrum.clear();
  t.pass({std::nullopt, empty});  // the RTA is cleared
  ASSERT_EQ(t.page.sent.size(), 3u);
  EXPECT_FALSE(rows(2));
  EXPECT_TRUE(t.page.find(2, "tf-plot", "data-pts"));
  EXPECT_TRUE(t.page.find(2, "tf-rta", "d"));
}

TEST(FramesLoop, MeterViewIsRewrittenOnlyWhenItsKeyChanges) {
  Loop t;
  t.cells.shared.engine.settings.set(&engine::settings::EngineSettings::view, engine::settings::View::Spl);
  auto m = meter_snapshot(1);
  m.spl_db[1] = 10.02f;
  t.pass({std::nullopt, m});
  m.frames = 2;
  m.spl_db[1] = 10.04f;
  t.pass({std::nullopt, m});
  EXPECT_EQ(t.cells.view.meter.peek().frames, 1u);  // same key: the view keeps the first frame
  m.frames = 3;
  m.spl_db[1] = 10.06f;
  t.pass({std::nullopt, m});
  EXPECT_EQ(t.cells.view.meter.peek().frames, 3u);
}

TEST(FramesLoop, TheHoveredArrivalIsTakenOutOfTheMagnitudeUntilThePointerLeaves) {
  Loop t;
  auto s = live_snapshot();
  constexpr float TAU_S = 0.0025f;  // a reflection 2.5 ms late at half the level: a comb
  for (auto& p : s.points) {
    const float w = 2 * std::numbers::pi_v<float> * p.freq * TAU_S;
    p.mag_db = -6 + 10 * std::log10(1.25f + std::cos(w));
    p.phase_deg = 0;
  }
  s.arrivals = {{0, 0}, {2.5f, -6}};
  const proto::Frames frames{s, std::nullopt};
  const auto comb = [&] { return t.page.find(t.page.sent.size() - 1, "tf-comb", "d")->value; };

  t.pass(frames);
  EXPECT_EQ(comb(), "");
  t.cells.view.hovered_arrival.set(1);
  t.pass(frames);
  EXPECT_NE(comb(), "");
  t.cells.view.hovered_arrival.set(7);  // the arrivals changed under the pointer
  t.pass(frames);
  EXPECT_EQ(comb(), "");
  t.cells.view.hovered_arrival.set(1);
  t.pass(frames);
  EXPECT_NE(comb(), "");
  t.cells.view.hovered_arrival.set(std::nullopt);
  t.pass(frames);
  EXPECT_EQ(comb(), "");
}

// Without a run the loop rests: no timer wakes it and nothing is sent again, until new frames
// come or something its last pass read changes, which it then draws at once. The idle live view
// is written only when the run's status changes. A run brings back a pass every 33 ms.
TEST(FramesLoop, WithoutARunAPassComesOnlyForNewFramesOrAChangeInTheWindow) {
  CellsFixture f;
  store_a_trace(f.cells);
  auto [tx, rx] = channel::latest(proto::Frames{});
  f.cells.shared.engine.frames_cell = std::make_shared<ui::link::FramesReceiver>(std::move(rx));
  Recorder page;
  int writes = 0;
  vdom::Signal<engine::wire::Snapshot> live = f.cells.view.live;
  vdom::Memo<int> watcher([live, &writes] {
    live();
    return ++writes;
  });
  watcher.read();
  vdom::spawn(frames_loop(f.cells.shared, f.cells.view, f.cells.design, f.cells.panes, page.sender()));
  f.h.advance(std::chrono::milliseconds(33 * 20 + 5));
  EXPECT_EQ(page.sent.size(), 1u) << "the first pass only";
  EXPECT_FALSE(f.h.executor.next_deadline()) << "a timer wakes the window at rest";
  watcher.read();
  EXPECT_EQ(writes, 2);  // the first pass copied the run status once

  f.cells.shared.engine.run.update([](proto::Run& r) { r.status = "Stopped"; });
  f.h.settle();
  watcher.read();
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(f.cells.view.live.peek().status, "Stopped");
  EXPECT_EQ(page.sent.size(), 1u) << "nothing new to draw";

  std::size_t sent = page.sent.size();
  for (const auto& c : window_changes()) {
    c.make(f.cells);
    f.h.settle();
    EXPECT_EQ(page.sent.size(), ++sent) << c.change << " was not drawn at once";
    EXPECT_FALSE(f.h.executor.next_deadline()) << c.change;
  }

  f.cells.shared.engine.run.update([](proto::Run& r) { r.running = true; });
  tx.send({live_snapshot(), std::nullopt});
  f.h.settle();
  EXPECT_EQ(page.sent.size(), ++sent) << "a new frame makes a pass at once";
  EXPECT_TRUE(f.cells.view.live.peek().running);
  f.h.advance(std::chrono::milliseconds(33 * 10));
  EXPECT_EQ(page.sent.size(), ++sent) << "the tenth pass sends the unchanged list again";
  EXPECT_TRUE(f.h.executor.next_deadline()) << "while a run goes the loop wakes every 33 ms";

  // The run ends and the engine clears its frames: the loop rests again.
  f.cells.shared.engine.run.update([](proto::Run& r) { r.running = false; });
  tx.send(proto::Frames{});
  f.h.advance(std::chrono::milliseconds(100));
  EXPECT_FALSE(f.h.executor.next_deadline());
  EXPECT_FALSE(f.cells.view.live.peek().running);
}

TEST(FramesLoop, TheLevelFollowsTheLockThenTheSelectionThenThePredictedSource) {
  Loop f;
  const auto trace = [](std::string source, float db, bool used = true) {
    engine::trace::Trace t;
    t.source = std::move(source);
    t.used = used;
    t.gate = 0.5f;
    t.points = grid_points(db);
    return t;
  };
  f.cells.shared.engine.sources.set({"Main L", "Main R"});
  f.cells.shared.engine.position.set("Position 1");
  f.cells.shared.engine.traces.set({trace("Main R", -20), trace("Main L", -30, false), trace("Main L", -12)});
  f.cells.design.predicted.set(true);
  f.pass({});
  EXPECT_NEAR(f.cells.view.plot_level.peek(), -12, 0.01) << "the current source's first used trace";
  proto::Frames live;
  live.transfer = live_snapshot();
  f.pass(live);
  EXPECT_NEAR(f.cells.view.plot_level.peek(), -6, 0.01) << "the live curve's own level, not the predicted source's";
  f.cells.design.selected_trace.set(0);
  f.pass(live);
  EXPECT_NEAR(f.cells.view.plot_level.peek(), -20, 0.01) << "the selected trace, live too";
  f.cells.view.level_lock.set(LevelLock{-20, 5});
  f.cells.shared.engine.traces.set({});
  f.pass({});
  EXPECT_NEAR(f.cells.view.plot_level.peek(), -25, 0.01) << "locked: level minus offset";
}

TEST(DrawingInputs, CrossoverCurvesPerStripAndTheEqCurve) {
  using engine::design::Source;
  Source l = Source::make("Main L"), r = Source::make("Main R"), sub = Source::make("Sub");
  l.hp.on = true;
  sub.lp.on = true;
  const engine::design::Design design{{l, r, sub}};
  const auto all = crossover_curves(design, std::nullopt);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].second.size(), engine::tf::GRID_POINTS);
  EXPECT_TRUE(all[1].second.empty()) << "both filters off";
  EXPECT_EQ(all[2].first, 2u);
  EXPECT_LT(all[2].second.back().mag_db, -40) << "the sub's low-pass at the top";
  const auto one = crossover_curves(design, "Sub");
  EXPECT_TRUE(one[0].second.empty()) << "on the EQ tab only the current source's";
  EXPECT_FALSE(one[2].second.empty());

  Source zoned = Source::make("Main L");
  zoned.bands.clear();
  zoned.zones = {{.position = "Position 2", .bands = {{.hz = 1000, .gain_db = -6, .q = 0.7f}}, .peq = true, .air = {}}};
  const auto at = [](const std::vector<engine::tf::Point>& c) {
    return std::ranges::find_if(c, [](const auto& p) { return p.freq >= 1000; })->mag_db;
  };
  EXPECT_NEAR(at(eq_curve(zoned, "Position 2")), -6, 0.3);
  EXPECT_NEAR(at(eq_curve(zoned, "")), 0, 0.01);
}

TEST(FramesLoop, TheAlignmentCurveIsDrawnUnlessPredictedIsOn) {
  Loop f;
  engine::align::Alignment a;
  a.points = grid_points(3);
  f.cells.view.alignment.set(a);
  proto::Frames live;
  live.transfer = live_snapshot();
  f.pass(live);
  ASSERT_FALSE(f.page.sent.empty());
  EXPECT_NE(f.page.find(0, "tf-sum", "d")->value, "") << "also during a live measurement";
  f.cells.design.predicted.set(true);
  f.pass({});
  EXPECT_EQ(f.page.find(1, "tf-sum", "d")->value, "");
}

}  // namespace
