#include "src/ui/tf_plot/build_paths.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <limits>

#include "src/engine/tf/thresholds.hpp"
#include "src/ui/tf_plot/curves.hpp"
#include "src/ui/tf_plot/mapping.hpp"
#include "src/ui/tf_plot/number.hpp"
#include "src/ui/tf_plot/path.hpp"
#include "src/ui/tf_plot/reflections.hpp"
#include "src/ui/tf_plot/spectrum.hpp"

namespace ui::tf_plot {

namespace {

using engine::tf::Point;
using Points = std::vector<Point>;

constexpr float ACCUMULATED_GATE = 0.01f;  // the accumulated curve is drawn almost everywhere
constexpr float SUM_GATE = 0.3f;
constexpr float RIPPLE_SHOWN_DB = 2.0f;  // a fitted ripple at least this deep marks the curve
constexpr float SPECTRUM_RANGE_DB = 100;
constexpr float EVERY_POINT = 0;  // a gate every point meets

std::string level_path(Curve c, float gate, float offset) {
  return trace_path(c, gate, [offset](const Point& p) { return level_y(p.mag_db, offset); });
}

std::string relative_path(Curve c) {
  return trace_path(c, EVERY_POINT, [](const Point& p) { return relative_y(p.mag_db); });
}

Curve or_empty(const std::optional<Curve>& c) { return c ? *c : Curve{}; }

// A bin without signal reads as H = 0, the floor of the magnitude scale: no level to read out,
// only a curve pressed against the panel's bottom edge.
bool measured(const Point& p) {
  static const float floor_db = 20.0f * std::log10(engine::tf::DB_FLOOR);
  return std::isfinite(p.mag_db) && p.mag_db > floor_db;
}

// Where a point's level counts: it meets its gate and has a level.
bool counts(const Point& p, float gate) { return !(p.coherence < gate) && measured(p); }

struct StoredShown {
  Points points;  // smoothed
  float threshold;
};

// The loudest stored point at k whose level counts (on equal levels the later curve's), or a
// point of level -inf when none does.
Point loudest_stored(const std::vector<StoredShown>& stored, std::size_t k) {
  Point best{0, -std::numeric_limits<float>::infinity(), 0, 0};
  for (const auto& s : stored)
    if (k < s.points.size() && counts(s.points[k], s.threshold) && s.points[k].mag_db >= best.mag_db)
      best = s.points[k];
  return best;
}

// The read-out entries of data-pts, joined by ";". Each reads the shown curve, or where that has
// no level (no curve at all, or a bin still without signal in a sweep's first period) the stored
// curves drawn there.
std::string readout(const Points& m, float t, const std::vector<StoredShown>& stored, float offset) {
  const std::size_t n = !m.empty() ? m.size() : stored.empty() ? 0 : stored.front().points.size();
  std::string out;
  out.reserve(n * 6 * PATH_BYTES_PER_POINT);
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0) out += ';';
    const Point p = k < m.size() && measured(m[k]) ? m[k] : loudest_stored(stored, k);
    if (!measured(p)) continue;
    append_fixed(out, p.mag_db - offset, 1);
    out += ',';
    append_fixed(out, p.phase_deg, 1);  // read by the engineer, like the level beside it
    out += ',';
    append_fixed(out, p.coherence, 2);
    out += ',';
    append_number(out, level_y(p.mag_db, offset));
    out += ',';
    append_number(out, phase_y(p.phase_deg));
    out += ',';
    append_number(out, coherence_y(p.coherence));
    out += ',';
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    std::size_t levels = 0;
    auto take = [&](const Point& q, float gate) {
      if (!counts(q, gate)) return;
      lo = std::min(lo, q.mag_db);
      hi = std::max(hi, q.mag_db);
      ++levels;
    };
    if (k < m.size()) take(m[k], t);
    for (const auto& s : stored)
      if (k < s.points.size()) take(s.points[k], s.threshold);
    if (levels >= 2) append_fixed(out, hi - lo, 1);
  }
  return out;
}

}  // namespace

Paths build_paths(const PlotData& in) {
  // The shown curve and its gate.
  const bool accumulated = in.accumulated && !in.accumulated->empty();
  const Curve d = accumulated ? *in.accumulated : or_empty(in.current);
  const float t = accumulated ? ACCUMULATED_GATE : in.threshold;

  const Points ds = smooth(d, in.smoothing);
  std::vector<StoredShown> stored;
  stored.reserve(in.stored_curves.size());
  for (const auto& s : in.stored_curves) stored.push_back({smooth(s.points, in.smoothing), s.threshold});
  const Points sum = in.sum ? smooth(*in.sum, in.smoothing) : Points{};
  const Points average = in.average ? smooth(*in.average, in.smoothing) : Points{};

  // Reflections, with the arrivals relative to the strongest one.
  std::vector<engine::tf::Arrival> rel(in.arrivals.begin(), in.arrivals.end());
  bool any_after = false;
  if (!rel.empty()) {
    const float first_ms = rel[strongest(rel)].ms;
    for (auto& a : rel) {
      a.ms -= first_ms;
      any_after = any_after || a.ms > 0;
    }
  }
  const Curve f = in.reflect_source ? in.reflect_source->points : d;
  const float f_gate = in.reflect_source ? in.reflect_source->threshold : t;
  const Reflections refl = reflections_out(f, rel, f_gate);

  // The correction found on the fitted curve, applied to the shown one.
  Points clean;
  const std::size_t n_clean = std::min({d.size(), f.size(), refl.cleaned.size()});
  clean.reserve(n_clean);
  for (std::size_t k = 0; k < n_clean; ++k) {
    Point p = d[k];
    p.mag_db = d[k].mag_db + (refl.cleaned[k].mag_db - f[k].mag_db);
    clean.push_back(p);
  }
  const Points cs = smooth(clean, in.smoothing);

  Points m = ds;
  if (in.reflect_amount > 0) {
    m.resize(std::min(ds.size(), cs.size()));
    for (std::size_t k = 0; k < m.size(); ++k)
      m[k].mag_db = ds[k].mag_db + in.reflect_amount * (cs[k].mag_db - ds[k].mag_db);
  }

  Points mask = m;
  for (std::size_t k = 0; k < mask.size(); ++k) {
    const bool ripple = std::any_of(refl.fits.begin(), refl.fits.end(), [k](const std::vector<Fit>& fits) {
      return k < fits.size() && fits[k].amplitude >= RIPPLE_SHOWN_DB;
    });
    if (!ripple) mask[k].coherence = 0;
  }

  // The hovered arrival alone taken out of the shown curve.
  std::optional<Points> comb;
  if (in.hovered && *in.hovered < rel.size() && rel[*in.hovered].ms > 0) {
    const auto& fits = refl.fits[*in.hovered];
    const float tau = rel[*in.hovered].ms / 1000.0f;
    Points b(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(std::min(d.size(), fits.size())));
    for (std::size_t k = 0; k < b.size(); ++k) b[k].mag_db += removal_db(fits[k], b[k].freq, tau);
    comb = smooth(b, in.smoothing);
    for (std::size_t k = 0; k < comb->size(); ++k)
      if (fits[k].amplitude < RIPPLE_SHOWN_DB) (*comb)[k].coherence = 0;
  }

  float offset = 0;
  if (in.fix_offset)
    offset = in.offset;
  else if (!m.empty())
    offset = mag_offset(m, t).first;
  else if (!sum.empty())
    offset = mag_offset(sum, SUM_GATE).first;
  else if (!stored.empty())
    offset = mag_offset(stored.front().points, stored.front().threshold).first;

  Paths out;
  out.offset = offset;
  auto& u = out.updates;
  u.reserve(2 * stored.size() + 13 + in.xover_curves.size() + 3 + FILL_CELLS + 2);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto key = in.stored_curves[i].key;
    u.push_back({fmt::format("tf-stored-mag-{}", key), "d",
                 level_path(stored[i].points, stored[i].threshold, offset)});
    u.push_back(
        {fmt::format("tf-stored-phase-{}", key), "d", phase_path(stored[i].points, stored[i].threshold)});
  }
  u.push_back({"tf-mag-dim", "d", level_path(ds, EVERY_POINT, offset)});
  u.push_back({"tf-mag", "d", level_path(m, t, offset)});
  u.push_back({"tf-phase-dim", "d", phase_path(ds, EVERY_POINT)});
  u.push_back({"tf-phase", "d", phase_path(m, t)});
  u.push_back({"tf-mag-reflect", "d", comb ? std::string() : level_path(mask, t, offset)});
  u.push_back({"tf-mag-clean", "d", comb || !any_after ? std::string() : level_path(cs, t, offset)});
  u.push_back({"tf-comb", "d", comb ? level_path(*comb, t, offset) : std::string()});
  u.push_back({"tf-coh", "d", area_path(ds.size(), [&](std::size_t i) {
                 return std::pair{freq_x(ds[i].freq), coherence_y(ds[i].coherence)};
               })});
  const float ir_last = static_cast<float>(std::max<std::size_t>(in.ir.size(), 2) - 1);
  u.push_back({"tf-ir", "d", area_path(in.ir.size(), [&](std::size_t i) {
                 return std::pair{static_cast<float>(i) / ir_last * SIZE, ir_y(in.ir[i])};
               })});
  u.push_back({"tf-sum", "d", level_path(sum, SUM_GATE, offset)});
  u.push_back({"tf-avg", "d", level_path(average, SUM_GATE, offset)});
  u.push_back({"tf-eq-curve", "d", relative_path(or_empty(in.eq_curve))});
  u.push_back({"tf-target", "d", relative_path(or_empty(in.target))});
  for (const auto& x : in.xover_curves)
    u.push_back({fmt::format("tf-xover-{}", x.key), "d", relative_path(x.points)});

  std::optional<Spectrum> spectrum;
  if (in.spectrum)
    spectrum = Spectrum{in.spectrum->points, spectrum_top(in.spectrum->top_db), SPECTRUM_RANGE_DB};
  for (auto& r : rta_paths(spectrum, std::nullopt)) u.push_back(std::move(r));

  for (std::size_t k = 0; k < std::min(in.fill.size(), FILL_CELLS); ++k) {
    const float share = std::isnan(in.fill[k]) ? 0.0f : in.fill[k];
    u.push_back({fmt::format("tf-fill-{}", k), "style", fmt::format("--fill: {:.2f}", share)});
  }

  u.push_back({"tf-plot", "data-pts", readout(m, t, stored, offset)});
  std::string ir;
  ir.reserve(in.ir.size() * PATH_BYTES_PER_POINT);
  for (std::size_t i = 0; i < in.ir.size(); ++i) {
    if (i > 0) ir += ',';
    append_number(ir, in.ir[i]);
  }
  u.push_back({"tf-plot", "data-ir", std::move(ir)});
  return out;
}

}  // namespace ui::tf_plot
