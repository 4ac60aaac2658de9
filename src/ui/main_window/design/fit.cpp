/*
 * Fits EQ bands and shaping to the measured seats of the current source. run_fit copies all inputs
 * into a FitRequest and starts fit_task, which runs fit_strip on the blocking pool and then
 * decides whether the answer still applies. Two guards protect the strip: a run counter, so that
 * only the newest fit reports, and a comparison with the source, zone and strip as they were at
 * the start. An answer that passes both is written by apply_fit, after which the Predicted view
 * comes on and the fit's note is shown.
 */
#include "src/ui/main_window/design/fit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>

#include <fmt/format.h>

#include "src/engine/design/strip_path.hpp"
#include "src/engine/eqfit/fit_note.hpp"
#include "src/engine/eqfit/resize_bands.hpp"
#include "src/engine/eqfit/seats.hpp"
#include "src/engine/tf/grid.hpp"
#include "src/ui/main_window/design_views/band_edits.hpp"
#include "src/ui/main_window/design/predicted.hpp"
#include "src/ui/main_window/design/selection.hpp"
#include "vdom/async.hpp"

namespace ui::main_window {

namespace {

using engine::design::Source;
using engine::trace::Trace;

constexpr float FIT_LOW_HZ = 40, FIT_HIGH_HZ = 16000;
constexpr float UNLIFTED_BASS_DB = 6;
constexpr std::ptrdiff_t TRUST_REACH = 2;  // points either side in the reflection mean
constexpr float FULL_TRUST_DB = 1, NO_TRUST_SPAN_DB = 2;

// With zones, each seat through its position's air bands, and with a zone chosen through the
// strip's own shaping and bands too: the zone's bands are fitted on top of them.
std::vector<Trace> seats_through(const FitRequest& r) {
  if (r.strip.zones.empty()) return r.seats;
  const auto& f = engine::tf::point_freq();
  std::vector<Trace> out;
  out.reserve(r.seats.size());
  for (const Trace& t : r.seats) {
    const auto values = engine::design::grid_values(t);
    std::vector<engine::tf::GridValue> bins(engine::tf::GRID_POINTS);
    // Stops at the shortest of the three lists, so a trace with fewer values or confidences leaves
    // the remaining bins at their defaults.
    for (std::size_t k = 0; k < bins.size() && k < values.size() && k < t.confidence.size(); ++k) {
      std::complex<float> v{values[k].first, values[k].second};
      for (const auto& z : r.strip.zones)
        if (z.position == t.position && z.air.on) v *= z.air.band.response(f[k]);
      // A zone's fit may change only the zone's bands, so the strip's shaping and bands are
      // counted as already applied to what the seat hears. Without a zone they are left out,
      // because they are what is being fitted.
      if (r.zone) {
        v *= r.strip.shaping.response(f[k]);
        if (r.strip.peq)
          for (const auto& b : r.strip.bands) v *= b.response(f[k]);
      }
      bins[k] = {v, t.confidence[k]};
    }
    out.push_back(t.with_points(bins));
  }
  return out;
}

// Per point, how far the seats' reflections leave the point to be trusted: full up to a mean
// change of 1 dB over five points, none from 3 dB on.
std::vector<float> mean_trust(const std::vector<std::vector<float>>& reflections, std::size_t points) {
  // The window is cut off at both ends, so point 0 averages points 0 to 2. The sign is dropped
  // after averaging, so a swing of +4 and -4 dB cancels out. A mean of 2 dB gives 1 - (2 - 1) / 2
  // = 0.5. A seat with an empty list counts as fully trusted.
  std::vector<float> sum(points, 0.0f);
  for (const auto& d : reflections) {
    const auto n = static_cast<std::ptrdiff_t>(d.size());
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(points); ++i) {
      float total = 0;
      int count = 0;
      for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(i - TRUST_REACH, 0); j <= i + TRUST_REACH && j < n; ++j, ++count)
        total += d[static_cast<std::size_t>(j)];
      const float m = count ? total / static_cast<float>(count) : 0.0f;
      sum[static_cast<std::size_t>(i)] += std::clamp(1 - (std::fabs(m) - FULL_TRUST_DB) / NO_TRUST_SPAN_DB, 0.0f, 1.0f);
    }
  }
  if (!reflections.empty())
    for (float& s : sum) s /= static_cast<float>(reflections.size());
  return sum;
}

// What the fit was started on, kept to be compared with the state when it ends.
struct Started {
  std::string source;
  std::optional<std::pair<std::uint64_t, std::string>> zone;
  Source strip;
};

// The strip is compared by value, so an edit made and undone during the fit does not cost the
// answer.
bool still_current(const SharedCells& shared_cells, const DesignCells& design_cells, const Started& s) {
  return current_source(shared_cells, design_cells) == s.source &&
         current_zone(shared_cells, design_cells) == s.zone && strip_of(shared_cells, s.source) == s.strip;
}

vdom::Task<void> fit_task(SharedCells shared_cells, ViewCells view_cells, DesignCells design_cells,
                          ToolCells tool_cells, PaneCells pane_cells, FitRequest request, std::uint64_t run) {
  // Copied before the request is moved into the pool's closure below; afterwards `request` no
  // longer holds them.
  const Started started{request.source, request.zone, request.strip};
  const engine::eqfit::FitWhat what = request.what;
  auto fitting = vdom::blocking([request = std::move(request)] { return fit_strip(request); });  // named: g++ 12
  auto answer = co_await std::move(fitting);
  if (*tool_cells.fit_run != run) co_return;  // a newer fit reports instead
  // The engine went while the fit ran: a result that cannot be applied is not reported.
  if (!ui::link::connected()) co_return shared_cells.engine.not_connected();
  if (!still_current(shared_cells, design_cells, started)) {
    shared_cells.note.set(fmt::format("EQ fit for {} dropped: the strip changed meanwhile", started.source));
    co_return;
  }
  if (!answer) {
    shared_cells.note.set(std::move(answer.error()));
    co_return;
  }
  tool_cells.fit_disagreement.set({started.source, answer->disagreement});
  const bool zone = started.zone.has_value();
  // For a selected zone the edit hands over the zone's bands in place of the strip's, so apply_fit
  // writes to `strip.bands` in both cases.
  edit_current_strip(shared_cells, design_cells,
                     [&](Source& strip) { apply_fit(strip, *answer, what, zone); });
  set_predicted(shared_cells, view_cells, design_cells, tool_cells, pane_cells, true);
  shared_cells.note.set(std::move(answer->note));  // after Predicted, whose own note it replaces
}

}  // namespace

// Returns indexes into `traces`, not copies. run_fit uses the same index for the reflections, so
// the two lists must run in parallel.
std::vector<std::uint64_t> fit_seats(const std::vector<Trace>& traces, const std::string& source,
                                     const std::optional<std::string>& zone_position) {
  std::vector<std::uint64_t> out;
  for (const auto& position : engine::trace::positions(traces)) {
    if (zone_position && position != *zone_position) continue;
    for (std::uint64_t i = 0; i < traces.size(); ++i)
      if (traces[i].used && traces[i].position == position && traces[i].source == source) {
        // One seat per position: the inner loop ends at the first match, so further traces taken
        // at the same place do not weigh it twice.
        out.push_back(i);
        break;
      }
  }
  return out;
}

std::expected<Fitted, std::string> fit_strip(const FitRequest& r) {
  const Source& strip = r.strip;
  const std::vector<Trace> seats = seats_through(r);
  engine::eqfit::Target target = engine::eqfit::target(seats);
  const std::size_t points = std::min(target.freq.size(), target.weight.size());
  // The weight falls with the power the crossover filters let through: where their combined
  // response is 0.5, about -6 dB, the weight drops to a quarter. The fit so spends little effort
  // outside the strip's passband.
  for (std::size_t i = 0; i < points; ++i)
    target.weight[i] *= std::norm(strip.hp.response(false, target.freq[i]) * strip.lp.response(true, target.freq[i]));
  // `reflect_trust` sets how strongly doubtful points are played down. At 0.5, a point trusted to
  // 0.2 keeps 1 - 0.5 * 0.8 = 0.6 of its weight; at 0 the step is skipped.
  if (strip.reflect_trust > 0) {
    const auto trust = mean_trust(r.reflections, points);
    for (std::size_t i = 0; i < points; ++i) target.weight[i] *= 1 - strip.reflect_trust * (1 - trust[i]);
  }
  // The filters can only narrow the range: a high-pass at 80 Hz raises the lower limit to 80, one
  // at 30 Hz leaves it at 40. Filters that cross leave no range, and returning then also keeps the
  // std::clamp below valid, which needs lo <= hi.
  const float lo = strip.hp.on ? std::max(FIT_LOW_HZ, strip.hp.hz) : FIT_LOW_HZ;
  const float hi = strip.lp.on ? std::min(FIT_HIGH_HZ, strip.lp.hz) : FIT_HIGH_HZ;
  if (lo > hi) return std::unexpected(engine::eqfit::nothing_to_fit_note(lo, hi));

  const engine::eqfit::House house{.on = r.live_pa, .bass_db = r.bass_db};
  // A zone index past the end falls back to the strip's own band count, and an empty band list
  // still asks for one band.
  const std::size_t count = std::max<std::size_t>(
      r.zone && r.zone->first < strip.zones.size() ? strip.zones[r.zone->first].bands.size() : strip.bands.size(), 1);
  std::optional<engine::eqfit::Fit> fit;
  // For a zone only bands are fitted, from a nominal shaping and no starting bands, whatever
  // `what` says: seats_through has already put the strip's own shaping and bands into the seats.
  if (r.zone) {
    fit = engine::eqfit::fit_leveled(target, static_cast<unsigned>(count), house, strip.shelves,
                                     engine::eqfit::Shaping::nominal(engine::eqfit::ShapingModel::Galileo), {},
                                     r.boost_db, std::clamp(strip.split_hz, lo, hi), lo, hi,
                                     engine::eqfit::FitWhat{.gains = false, .knees = false, .bands = true});
  } else {
    // With the parametric EQ off, its bands are not heard and are withheld from the fit as well.
    const std::vector<engine::eqfit::Band> none;
    fit = engine::eqfit::fit_leveled(target, static_cast<unsigned>(count), house, strip.shelves, strip.shaping,
                                     strip.peq ? strip.bands : none, r.boost_db, lo, lo, hi, r.what);
  }
  if (!fit) return std::unexpected(engine::eqfit::nothing_to_fit_note(lo, hi));
  Fitted out{.bands = std::move(fit->bands),
             .shaping = fit->shaping,
             .disagreement = std::move(fit->disagree),
             .note = engine::eqfit::fitted_note(r.source, *fit)};
  // Brings the result to the number of bands asked for, so applying it does not change how many
  // the strip or zone has.
  engine::eqfit::resize_bands(out.bands, count);
  return out;
}

// New bands also switch the parametric EQ on, or they would have no effect. For a zone the shaping
// is skipped, since the fit ran on a nominal one that would overwrite the strip's own.
void apply_fit(Source& strip, const Fitted& fitted, engine::eqfit::FitWhat what, bool zone) {
  if (what.bands || zone) {
    strip.bands = fitted.bands;
    strip.peq = true;
  }
  if (!zone) strip.shaping = fitted.shaping;
}

void reset_eq(Source& strip) {
  reset_bands(strip.bands);
  // Copied first because the next line replaces the whole shaping, including its on flag.
  const auto kept = strip.shaping;
  strip.shaping = engine::eqfit::Shaping::nominal(kept.model);
  strip.shaping.on = kept.on;
}

void choose_zone(const DesignCells& design_cells, const std::string& value) {
  std::uint64_t index = 0;
  // The whole text has to be a number: "2" selects zone 2, while "2x" stops early and "-1" does
  // not parse as unsigned, so both select none. Whether such a zone exists is not checked here.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
  if (value.empty() || error != std::errc() || end != value.data() + value.size())
    design_cells.selected_zone.set(std::nullopt);
  else
    design_cells.selected_zone.set(index);
}

void run_fit(const SharedCells& shared_cells, const ViewCells& view_cells, const DesignCells& design_cells,
             const ToolCells& tool_cells, const PaneCells& pane_cells) {
  if (!ui::link::connected()) return shared_cells.engine.not_connected();
  // The new number retires any fit still running, and does so even when no seat is found below.
  const std::uint64_t run = ++*tool_cells.fit_run;
  const std::string source = current_source(shared_cells, design_cells);
  const auto zone = current_zone(shared_cells, design_cells);
  const auto& traces = shared_cells.engine.traces.peek();
  const auto seats = fit_seats(traces, source, zone ? std::optional(zone->second) : std::nullopt);
  if (seats.empty()) return shared_cells.note.set(fmt::format("No trace of {} to fit", source));
  const auto& settings = shared_cells.engine.settings.peek();
  const auto& reflections = design_cells.reflection_dbs.peek();
  // Without a chosen target curve the bass lift is a fixed 6 dB, not the one in the settings.
  FitRequest request{.source = source,
                     .zone = zone,
                     .strip = strip_of(shared_cells, source),
                     .seats = {},
                     .reflections = {},
                     .live_pa = settings.target == engine::eqfit::Curve::LivePa,
                     .bass_db = settings.target ? settings.bass_db : UNLIFTED_BASS_DB,
                     .what = tool_cells.fit_what.peek(),
                     .boost_db = tool_cells.fit_boost_db.peek()};
  // Both lists grow together so that they stay in step. A trace without reflection data gets an
  // empty list, which mean_trust takes as full trust.
  for (std::uint64_t i : seats) {
    request.seats.push_back(traces[i]);
    request.reflections.push_back(i < reflections.size() ? reflections[i] : std::vector<float>());
  }
  vdom::spawn(
      fit_task(shared_cells, view_cells, design_cells, tool_cells, pane_cells, std::move(request), run));
}

}  // namespace ui::main_window
