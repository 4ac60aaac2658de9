/*
 * Derives the curves and levels drawn beside a snapshot from stored traces, the design and the
 * settings, changing none of them. Traces are named by their index in the list: the index
 * level_trace picks can go to reference_level, which checks it again and measures that trace
 * against the curve from target_curve. The target, EQ and crossover curves share one frequency
 * grid.
 */
#include "src/ui/main_window/plot/drawing_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "src/engine/eqfit/curve.hpp"
#include "src/engine/eqfit/house.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/points.hpp"
#include "src/ui/tf_plot/curves.hpp"

namespace ui::main_window {

namespace {
// The widest band a level is measured over; a source's own filters can only narrow it.
constexpr float BAND_LOW_HZ = 40;
constexpr float BAND_HIGH_HZ = 16000;
}  // namespace

std::vector<Overlay> overlay_traces(const std::vector<engine::trace::Trace>& traces, std::string_view position,
                                    std::optional<std::uint64_t> selection) {
  std::vector<Overlay> out;
  for (std::uint64_t i = 0; i < traces.size(); ++i) {
    const auto& t = traces[i];
    // An empty `selection` is unequal to every index, so nothing is left out then. The overlay
    // borrows the points, so `traces` must outlive it unchanged.
    if (t.position == position && t.visible && selection != i) out.push_back({t.points, i, t.gate});
  }
  return out;
}

std::optional<std::vector<engine::tf::Point>> target_curve(const engine::settings::EngineSettings& settings) {
  if (!settings.target) return std::nullopt;
  // The bass setting is passed for every target, but the house curve is on for LivePa alone.
  const engine::eqfit::House house{.on = *settings.target == engine::eqfit::Curve::LivePa,
                                    .bass_db = settings.bass_db};
  std::vector<engine::tf::Point> out;
  out.reserve(engine::tf::GRID_POINTS);
  for (float f : engine::tf::point_freq()) out.push_back({f, house.db_at(f), 0, 1});
  return out;
}

std::optional<std::uint64_t> level_trace(const std::vector<engine::trace::Trace>& traces, std::string_view position,
                                         std::optional<std::uint64_t> selected,
                                         std::optional<std::string_view> predicted_source) {
  // The range test must come before the indexing. A selection from another position is not
  // returned; the search by source below still gets its turn.
  if (selected && *selected < traces.size() && traces[*selected].position == position) return selected;
  if (!predicted_source) return std::nullopt;
  for (std::uint64_t i = 0; i < traces.size(); ++i)
    if (traces[i].used && traces[i].position == position && traces[i].source == *predicted_source) return i;
  return std::nullopt;
}

std::optional<float> reference_level(const std::vector<engine::trace::Trace>& traces,
                                     const engine::design::Design& design, std::string_view position,
                                     std::optional<std::uint64_t> reference,
                                     const std::optional<std::vector<engine::tf::Point>>& target) {
  if (!reference || *reference >= traces.size()) return std::nullopt;
  const auto& trace = traces[*reference];
  if (trace.position != position) return std::nullopt;
  float low = BAND_LOW_HZ, high = BAND_HIGH_HZ;
  const auto strip = std::ranges::find(design.sources, trace.source, &engine::design::Source::name);
  if (strip != design.sources.end()) {
    // A high-pass at 100 Hz with a low-pass at 20000 Hz gives 100 to 16000 Hz; a high-pass at 30
    // Hz leaves the lower end at 40.
    if (strip->hp.on) low = std::max(strip->hp.hz, BAND_LOW_HZ);
    if (strip->lp.on) high = std::min(strip->lp.hz, BAND_HIGH_HZ);
  }
  std::vector<std::pair<float, float>> pairs;
  for (std::size_t i = 0; i < trace.points.size(); ++i) {
    const auto& p = trace.points[i];
    // Points exactly at the gate or on a band edge still count.
    if (p.coherence < trace.gate || p.freq < low || p.freq > high) continue;
    // The target is matched by index, not frequency, so both lists must follow the same grid. A
    // point at -3 dB over a target of 2 dB enters as -5; past the target's end, 0 dB is
    // subtracted.
    const float t = target && i < target->size() ? (*target)[i].mag_db : 0.0f;
    pairs.emplace_back(p.mag_db - t, p.coherence);
  }
  return ui::tf_plot::mag_offset_to(std::move(pairs), trace.points, trace.gate);
}

std::vector<engine::tf::Point> eq_curve(const engine::design::Source& strip, std::string_view position) {
  std::vector<engine::tf::GridValue> values;
  values.reserve(engine::tf::GRID_POINTS);
  for (float f : engine::tf::point_freq()) values.push_back({strip.eq_at(position, f), 1});
  return engine::tf::points_of(values);
}

std::vector<std::pair<std::uint64_t, std::vector<engine::tf::Point>>> crossover_curves(
    const engine::design::Design& design, std::optional<std::string_view> only) {
  std::vector<std::pair<std::uint64_t, std::vector<engine::tf::Point>>> out;
  for (std::uint64_t i = 0; i < design.sources.size(); ++i) {
    const auto& s = design.sources[i];
    // Stays empty for a skipped strip, which still gets its entry so that the entries line up with
    // the design's sources.
    std::vector<engine::tf::Point> points;
    if ((s.hp.on || s.lp.on) && (!only || s.name == *only)) {
      std::vector<engine::tf::GridValue> values;
      values.reserve(engine::tf::GRID_POINTS);
      // Filters in series multiply; the flag is false for the high-pass and true for the low-pass.
      for (float f : engine::tf::point_freq()) values.push_back({s.hp.response(false, f) * s.lp.response(true, f), 1});
      points = engine::tf::points_of(values);
    }
    out.emplace_back(i, std::move(points));
  }
  return out;
}

std::optional<RtaInput> rta_input(const engine::wire::Snapshot* shown, bool show_rta, float spl_offset_db) {
  if (!shown || shown->points.empty() || !show_rta) return std::nullopt;
  // Truncation goes toward zero: an offset of 94 gives 90, and -94 gives -90. The spectrum is
  // copied, so raising it below leaves the snapshot as it was.
  RtaInput in{shown->spectrum, std::trunc(spl_offset_db / 10) * 10};
  for (auto& p : in.points) p.mag_db += spl_offset_db;
  return in;
}

}  // namespace ui::main_window
