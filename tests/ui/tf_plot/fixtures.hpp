#pragma once
// Frames of plot data made from the views of stored traces, shared by the path builder's
// tests, the page test's fixture program and the benchmark.
#include <string>
#include <vector>

#include "src/engine/wire/snapshot.hpp"
#include "src/ui/tf_plot/build_paths.hpp"
#include "src/ui/tf_plot/reflections.hpp"
#include "tests/support/demo_project.hpp"
#include "tests/ui/tf_plot/grid_curves.hpp"

namespace plot_test {

using engine::tf::Arrival;
using engine::tf::Point;
using Points = std::vector<Point>;

inline engine::wire::Snapshot view(const char* name, demo::Response r = {}) {
  return engine::wire::Snapshot::of_trace(demo::measured(name, "Main L", "FOH", r));
}

// Owns every curve a frame borrows.
struct Frame {
  std::string name;
  engine::wire::Snapshot shown;
  std::vector<engine::wire::Snapshot> stored;
  std::vector<Arrival> arrivals;
  Points eq, target, sum, average, reflect;
  std::vector<Points> xovers;
  ui::tf_plot::PlotData data;
};

// The PlotData of a frame whose curves are in place (they must not move afterwards).
inline void link(Frame& f) {
  auto& d = f.data;
  d.fill = f.shown.fill;
  d.ir = f.shown.ir;
  d.arrivals = f.arrivals;
  d.stored_curves.clear();
  for (std::size_t i = 0; i < f.stored.size(); ++i)
    d.stored_curves.push_back({f.stored[i].points, 3 * i + 1, f.stored[i].gate});
  d.xover_curves.clear();
  for (std::size_t i = 0; i < f.xovers.size(); ++i) d.xover_curves.push_back({10 + i, f.xovers[i]});
  if (!f.eq.empty()) d.eq_curve = ui::tf_plot::Curve(f.eq);
  if (!f.target.empty()) d.target = ui::tf_plot::Curve(f.target);
  if (!f.sum.empty()) d.sum = ui::tf_plot::Curve(f.sum);
  if (!f.average.empty()) d.average = ui::tf_plot::Curve(f.average);
}

// Later arrivals behind the view's own ones, so the reflection layers have work.
inline std::vector<Arrival> with_reflections(std::vector<Arrival> a, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    a.push_back({3.0f + 2.3f * static_cast<float>(i), -6.0f - 1.5f * static_cast<float>(i)});
  return a;
}

inline Points shelf(float db) {
  return grid_curve([db](float hz) { return hz > 2000 ? db : 0.0f; }, [](float) { return 0.0f; });
}

// Three frames: a live curve alone; the accumulated curve over two stored traces with
// design curves and a spectrum; a hovered reflection with a fixed offset.
inline std::vector<Frame> frames() {
  std::vector<Frame> out(3);
  {
    auto& f = out[0];
    f.name = "live";
    f.shown = view("live");
    f.arrivals = f.shown.arrivals;
    f.data.current = ui::tf_plot::Curve(f.shown.points);
    f.data.threshold = f.shown.gate;
    link(f);
  }
  {
    auto& f = out[1];
    f.name = "stored";
    f.shown = view("accumulated", {.delay_ms = 3.0f, .ripple = 0.2f});
    f.stored = {view("first", {.delay_ms = 1.0f}), view("second", {.delay_ms = 2.5f, .ripple = 0.1f})};
    f.arrivals = with_reflections(f.shown.arrivals, 2);
    f.eq = shelf(-3);
    f.target = shelf(2);
    f.sum = f.stored[0].points;
    f.average = f.stored[1].points;
    f.xovers = {shelf(-6), shelf(-12)};
    f.data.accumulated = ui::tf_plot::Curve(f.shown.points);
    f.data.threshold = 0.6f;
    f.data.smoothing = 3;
    f.data.reflect_amount = 0.5f;
    f.data.spectrum = ui::tf_plot::SpectrumCurve{f.shown.points, -4.5f};
    link(f);
  }
  {
    auto& f = out[2];
    f.name = "hover";
    f.shown = view("hovered", {.delay_ms = 2.0f, .ripple = 0.3f, .noise_db = -70.0f});
    f.stored = {view("reference")};
    f.arrivals = with_reflections(f.shown.arrivals, 3);
    f.data.current = ui::tf_plot::Curve(f.shown.points);
    f.data.threshold = f.shown.gate;
    f.data.fix_offset = true;
    f.data.offset = -3;
    f.data.smoothing = 6;
    f.data.hovered = f.arrivals.size() - 2;
    // The reflections are fitted on a curve that carries the hovered arrival's comb.
    const auto& strongest = f.arrivals[ui::tf_plot::strongest(f.arrivals)];
    f.reflect = comb(f.arrivals[*f.data.hovered].ms - strongest.ms, 0.4f, -6);
    f.data.reflect_source = ui::tf_plot::ReflectSource{f.reflect, 0.4f};
    link(f);
  }
  return out;
}

}  // namespace plot_test
