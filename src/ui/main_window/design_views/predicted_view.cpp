/*
 * Chooses which stored response the plot gets and builds its snapshot. With prediction off that is
 * the selected trace; with it on, either one zone's trace through its strip or the sum of the
 * strips. Both predictions find their measurement through used_trace, and strips are matched to
 * traces by source name. The inputs are only read, and each result is a new snapshot.
 */
#include "src/ui/main_window/design_views/predicted_view.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "src/engine/design/predicted_sum.hpp"
#include "src/engine/design/processed.hpp"
#include "src/engine/tf/grid.hpp"

namespace ui::main_window {

namespace {

using engine::trace::Trace;
using engine::wire::Snapshot;

Snapshot selected_view(const std::vector<Trace>& traces, const Trace& selected) {
  Snapshot view = Snapshot::of_trace(selected);
  // The set counts a position once however many used traces it has. Only used traces count, so
  // selecting an unused one can show 0 seats.
  std::set<std::string_view> positions;
  for (const auto& t : traces)
    if (t.used && t.source == selected.source) positions.insert(t.position);
  view.status += fmt::format(", {} seat{}", positions.size(), positions.size() == 1 ? "" : "s");
  return view;
}

std::optional<Snapshot> zone_view(const PredictedInputs& in) {
  const std::string position = in.zone.value_or(std::string());
  const Trace* trace = used_trace(in.traces, in.source, position);
  if (!trace) return std::nullopt;
  const engine::design::Source strip = strip_in(in.design, in.source);
  const Trace p = engine::design::processed_with(*trace, strip, true);
  const auto& f = engine::tf::point_freq();
  std::array<engine::tf::GridValue, engine::tf::GRID_POINTS> values{};
  // The EQ depends on the zone's position, so it is multiplied in here, on top of the processed
  // response. Points past the shorter of the two arrays keep their default value.
  for (std::size_t i = 0; i < values.size() && i < p.h.size() && i < p.confidence.size(); ++i)
    values[i] = {std::complex<float>{p.h[i].first, p.h[i].second} * strip.eq_at(position, f[i]), p.confidence[i]};
  Trace through = trace->with_points(values);
  through.name = fmt::format("{} through its strip", trace->name);
  return Snapshot::of_trace(through);
}

std::optional<Snapshot> sum_view(const PredictedInputs& in) {
  // The pairs refer to strips and traces in the borrowed inputs, so they must not outlive this
  // call. Strips without a used trace at the position drop out of the sum.
  std::vector<engine::design::Played> pairs;
  for (const auto& strip : in.design.sources)
    if (const Trace* t = used_trace(in.traces, strip.name, in.position)) pairs.emplace_back(std::cref(strip), std::cref(*t));
  auto sum = engine::design::sum_of(pairs, false);
  if (!sum) return std::nullopt;
  return Snapshot::of_trace(*sum);
}

}  // namespace

// The result points into `traces` and is valid until that list changes. seat_prediction turns it
// back into an index, so it must not come from a copy of the list.
const Trace* used_trace(const std::vector<Trace>& traces, const std::string& source, const std::string& position) {
  const auto found = std::ranges::find_if(
      traces, [&](const Trace& t) { return t.used && t.position == position && t.source == source; });
  return found == traces.end() ? nullptr : &*found;
}

// Returns a copy, so changing it leaves the design as it was. Callers need no case for a missing
// strip.
engine::design::Source strip_in(const engine::design::Design& design, const std::string& name) {
  const auto found = std::ranges::find(design.sources, name, &engine::design::Source::name);
  return found == design.sources.end() ? engine::design::Source::make(name) : *found;
}

std::optional<engine::trace::Trace> processed_at(const std::vector<engine::trace::Trace>& traces,
                                                 const engine::design::Design& design,
                                                 const std::string& position, const std::string& source,
                                                 bool filters) {
  const engine::trace::Trace* trace = used_trace(traces, source, position);
  if (!trace) return std::nullopt;
  return engine::design::processed_with(*trace, strip_in(design, source), filters);
}

std::optional<Snapshot> predicted_view_of(const PredictedInputs& in) {
  if (!in.predicted) {
    // An index left over from a longer trace list gives no view instead of reading past the end.
    if (!in.selected || *in.selected >= in.traces.size()) return std::nullopt;
    return selected_view(in.traces, in.traces[*in.selected]);
  }
  if (in.seats) return std::nullopt;
  if (in.right_tab == EQ_TAB) return zone_view(in);
  return sum_view(in);
}

}  // namespace ui::main_window
