/*
 * Builds traces from grid values and derives what is displayed from them. Points come from the
 * windowed values or h together with confidence; the impulse view comes from the first layer and
 * confidence. Both are stored results, so code that changes their inputs has to run rebuild_points
 * or render_ir again.
 */
#include "src/engine/trace/trace.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "channel/side_by_side.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/impulse.hpp"
#include "src/engine/tf/points.hpp"

namespace engine::trace {

namespace {

// Threads that render impulse views side by side: each processor the call may run on, up to
// a bound.
constexpr std::size_t MOST_VIEW_WORKERS = 8;

}  // namespace

Trace Trace::make(std::string name, std::uint32_t fs, std::uint64_t delay_samples,
                  std::span<const tf::GridValue> bins, float gate) {
  Trace t;
  // Copied before the next line moves the name away.
  t.source = name;
  t.name = std::move(name);
  t.fs = fs;
  t.delay_samples = delay_samples;
  t.gate = gate;
  t.h.reserve(bins.size());
  t.confidence.reserve(bins.size());
  for (const auto& b : bins) {
    t.h.emplace_back(b.h.real(), b.h.imag());
    t.confidence.push_back(b.c);
  }
  t.rebuild_points();
  return t;
}

Trace Trace::with_points(std::span<const tf::GridValue> bins) const {
  Trace t = make(name, fs, delay_samples, bins, gate);
  t.source = source;
  t.position = position;
  t.visible = visible;
  t.used = used;
  return t;
}

void Trace::rebuild_points() {
  // Windowed values, when there are any, replace h; the chosen list and confidence must each hold
  // at least GRID_POINTS entries, as the loop indexes them unchecked.
  const auto& values = windowed.empty() ? h : windowed;
  std::vector<tf::GridValue> grid(tf::GRID_POINTS);
  for (std::size_t i = 0; i < tf::GRID_POINTS; ++i)
    grid[i] = {{values[i].first, values[i].second}, confidence[i]};
  points = tf::points_of(grid);
}

Trace Trace::wire() const {
  Trace t = *this;
  // The copy carries the displayed curve as h; this and the frame size must be taken before the
  // clearing below.
  if (!t.windowed.empty()) t.h = std::move(t.windowed);
  if (!t.layers.empty()) t.frame_size = t.layers.front().n;
  t.layers.clear();
  t.cal.clear();
  t.windowed.clear();
  t.points.clear();
  return t;
}

void Trace::set_flipped(bool flip) {
  // Negating is relative to the current sign, so a repeated call with the same flag must change
  // nothing.
  if (flipped == flip) return;
  flipped = flip;
  auto negate = [](std::vector<Complex>& values) {
    for (auto& [re, im] : values) {
      re = -re;
      im = -im;
    }
  };
  negate(h);
  negate(windowed);
  // -32768 has no 16-bit opposite and becomes 32767; flipping back then gives -32767.
  for (auto& layer : layers)
    for (auto& s : layer.ir)
      s = s == std::numeric_limits<std::int16_t>::min() ? std::numeric_limits<std::int16_t>::max()
                                                        : static_cast<std::int16_t>(-s);
  rebuild_points();
}

void Trace::render_ir() {
  // Without layers the existing view, arrivals and span stay as they are.
  if (layers.empty()) return;
  const auto rate = static_cast<float>(fs);
  const std::vector<float> x = unfold(layers.front(), rate);
  const std::vector<float> envelope = tf::confident_envelope(x, confidence, rate);
  const float span = tf::ir_span_ms(envelope, rate);
  auto view = tf::ir_display(envelope, rate, span);
  ir = std::move(view.view);
  arrivals = std::move(view.arrivals);
  ir_ms = span;
}

void render_views(std::span<Trace* const> traces) {
  // Each trace is independent work of a few milliseconds (two transforms of its first
  // layer); a few workers share them, taking the next trace as they finish one.
  const std::size_t workers = std::min({channel::usable_processors(), MOST_VIEW_WORKERS, traces.size()});
  // Workers write to the traces without a lock, so each pointer must name a different trace.
  channel::side_by_side(traces.size(), workers, [&](std::size_t i) {
    traces[i]->render_ir();
    traces[i]->rebuild_points();
  });
}

std::vector<std::string> positions(std::span<const Trace> traces) {
  std::vector<std::string> out;
  for (const auto& t : traces)
    if (std::find(out.begin(), out.end(), t.position) == out.end()) out.push_back(t.position);
  return out;
}

void untick_duplicates(std::span<Trace> traces) {
  std::set<std::pair<std::string, std::string>> seen;
  for (auto& t : traces) {
    if (!t.used) continue;
    // The first ticked trace of a position and source pair keeps its tick; unticked ones were
    // skipped and claim no pair.
    if (!seen.emplace(t.position, t.source).second) t.used = false;
  }
}

}  // namespace engine::trace
