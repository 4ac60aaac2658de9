/*
 * Predicts what a seat would measure with the strips applied, and derives the curve to draw from
 * that. Each source's trace is corrected for reflections, paired with its strip and summed. For
 * the curve, a picked seat needs one prediction, while the average needs two per used seat,
 * without and with EQ. The reflection changes are looked up by trace index, so their list must run
 * parallel to the traces.
 */
#include "src/ui/main_window/design_views/seat_prediction.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>

#include "src/engine/design/predicted_sum.hpp"
#include "src/engine/design/strip_path.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/ui/main_window/design_views/predicted_view.hpp"

namespace ui::main_window {

namespace {

using engine::design::Source;
using engine::trace::Trace;

constexpr float UNMEASURED_PASS = 0.1f;  // -20 dB through an unmeasured strip's filters

// The trace with its reflections taken out by the share the strip shows them at.
Trace without_reflections(const Trace& t, const Source& strip, const std::vector<float>* dbs) {
  const float k = strip.reflect_shown ? strip.reflect_trust : 0.0f;
  const auto values = engine::design::grid_values(t);
  std::vector<engine::tf::GridValue> bins(engine::tf::GRID_POINTS);
  for (std::size_t i = 0; i < bins.size() && i < values.size() && i < t.confidence.size(); ++i) {
    // The trust scales the change in dB: 0.5 of a 6 dB change is 3 dB, a factor of about 1.41.
    // With reflections not shown, or no value for the point, c is 0 and the factor 1.
    const float c = k > 0 && dbs && i < dbs->size() ? k * (*dbs)[i] : 0.0f;
    bins[i] = {std::complex<float>{values[i].first, values[i].second} * std::pow(10.0f, c / 20), t.confidence[i]};
  }
  return t.with_points(bins);
}

}  // namespace

std::optional<Trace> seat_prediction(const SeatContext& in, std::uint64_t index, bool blank, bool with_eq) {
  if (index >= in.traces.size()) return std::nullopt;
  const Trace& seat = in.traces[index];
  // The seat's own source goes first and is skipped in the loop, so it is never summed twice, even
  // if it is also listed in `summed`.
  std::vector<std::string> sources{seat.source};
  for (const auto& s : in.sources)
    if (s != seat.source && std::ranges::find(in.summed, s) != in.summed.end()) sources.push_back(s);

  std::vector<Source> strips;
  std::vector<Trace> played;
  std::vector<Source> unmeasured;
  strips.reserve(sources.size());
  played.reserve(sources.size());
  for (const auto& name : sources) {
    Source strip = strip_in(in.design, name);
    // The seat's own trace is taken by index even when it is not marked used; the other sources
    // need a used trace at the same position.
    const Trace* t = name == seat.source ? &seat : used_trace(in.traces, name, seat.position);
    if (!t) {
      unmeasured.push_back(std::move(strip));
      continue;
    }
    // Both ways of getting `t` point into in.traces, so the pointer difference is the trace's
    // index.
    const auto at = static_cast<std::size_t>(t - in.traces.data());
    // The strip is read here, so this must come before the move into `strips`.
    played.push_back(without_reflections(*t, strip, at < in.reflection_dbs.size() ? &in.reflection_dbs[at] : nullptr));
    strips.push_back(std::move(strip));
  }
  // The pairs hold references into `strips` and `played`; they are built once both vectors are
  // complete, and neither may change before the sum is taken.
  std::vector<engine::design::Played> pairs;
  for (std::size_t i = 0; i < played.size(); ++i) pairs.emplace_back(std::cref(strips[i]), std::cref(played[i]));
  auto sum = engine::design::sum_of(pairs, with_eq);
  if (!sum || !blank || unmeasured.empty()) return sum;

  const auto values = engine::design::grid_values(*sum);
  const auto& f = engine::tf::point_freq();
  std::vector<engine::tf::GridValue> bins(engine::tf::GRID_POINTS);
  for (std::size_t i = 0; i < bins.size() && i < values.size() && i < sum->confidence.size(); ++i) {
    // One unmeasured source above the limit is enough to blank a point: a gain of 0.2 sets the
    // confidence to 0, one of 0.05 leaves it. The summed value itself is kept.
    const bool passes = std::ranges::any_of(
        unmeasured, [&](const Source& s) { return std::abs(engine::design::filters_at(s, f[i])) > UNMEASURED_PASS; });
    bins[i] = {{values[i].first, values[i].second}, passes ? 0.0f : sum->confidence[i]};
  }
  return sum->with_points(bins);
}

std::optional<std::vector<engine::tf::Point>> seat_curve(const SeatContext& context, const Seats& seats,
                                                         const std::optional<std::string>& picked) {
  const auto seat = picked ? std::ranges::find(seats.seats, *picked, &Seat::position) : seats.seats.end();
  std::vector<engine::tf::Point> curve;
  if (seat != seats.seats.end()) {
    if (auto p = seat_prediction(context, seat->trace, false, true)) {
      curve = std::move(p->points);
      // Moves the seat from its own level to the common one: with levels 5 and 2, a point at -10
      // dB lands at -13 dB.
      for (auto& point : curve) point.mag_db = seats.level + (point.mag_db - seat->level);
    }
  } else {
    std::vector<engine::trace::Trace> before, after;
    for (const auto& s : seats.seats) {
      if (!s.used) continue;
      auto b = seat_prediction(context, s.trace, true, false);
      auto a = seat_prediction(context, s.trace, true, true);
      // Both lists grow together or not at all, so index k means the same seat in each.
      if (!b || !a) continue;
      before.push_back(std::move(*b));
      after.push_back(std::move(*a));
    }
    curve = average_of(seats.level, before);
    std::vector<float> changes;
    for (std::size_t i = 0; i < curve.size(); ++i) {
      changes.clear();
      for (std::size_t k = 0; k < before.size(); ++k) {
        const auto& b = before[k].points;
        const auto& a = after[k].points;
        // Skips points blanked by the prediction; written as a negation, the test also skips a NaN
        // coherence.
        if (i >= b.size() || i >= a.size() || !(b[i].coherence > 0)) continue;
        const float d = a[i].mag_db - b[i].mag_db;
        if (std::isfinite(d)) changes.push_back(d);
      }
      // With no usable change the point stays at the average before the EQ.
      if (changes.empty()) continue;
      std::ranges::sort(changes);
      const std::size_t n = changes.size();
      // An even count takes the mean of the middle two: changes of 1, 3, 4 and 10 dB give 3.5 dB,
      // so a single outlying seat hardly moves the curve.
      curve[i].mag_db += n % 2 ? changes[n / 2] : (changes[n / 2 - 1] + changes[n / 2]) / 2;
    }
  }
  if (curve.empty()) return std::nullopt;
  return curve;
}

}  // namespace ui::main_window
