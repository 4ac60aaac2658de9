// The band stage of the fit and the pruning after it.
#include <algorithm>
#include <cmath>
#include <compare>
#include <cstddef>
#include <limits>
#include <optional>

#include "src/engine/eqfit/band_row.hpp"
#include "src/engine/eqfit/fit_error.hpp"
#include "src/engine/eqfit/fit_stages.hpp"
#include "src/engine/eqfit/refine.hpp"
#include "src/engine/eqfit/spacing.hpp"
#include "src/engine/tf/grid.hpp"

namespace engine::eqfit {

namespace {

constexpr float MIN_WIDTH_OCT = 0.1f;
constexpr float PRUNE_GAIN_DB = 0.1f;  // a band worth less than this much rms error goes

// A total order even when a NaN turns up, which a plain < would not give the sorts.
bool before(float a, float b) { return std::strong_order(a, b) < 0; }

// The weighted median of the current curve over the weighted points below the split, or over
// every weighted point when none lies below it; 0 without weighted points.
float reference_level(std::span<const float> c, const FitSpan& s) {
  std::vector<std::pair<float, float>> found;
  for (std::size_t j = 0; j < c.size(); ++j)
    if (s.freq[j] < s.split && s.w[j] > 0.0f) found.push_back({c[j], s.w[j]});
  if (found.empty())
    for (std::size_t j = 0; j < c.size(); ++j)
      if (s.w[j] > 0.0f) found.push_back({c[j], s.w[j]});
  // Walks the sorted levels until half the weight is passed: levels 1, 2, 5 with weights 1, 1, 2
  // have a total of 4, and the running sum reaches 2 at level 2.
  std::ranges::sort(found, [](const auto& x, const auto& y) { return before(x.first, y.first); });
  float total = 0.0f;
  for (const auto& [v, w] : found) total += w;
  float running = 0.0f;
  for (const auto& [v, w] : found) {
    running += w;
    if (running >= total / 2.0f) return v;
  }
  return 0.0f;
}

// The unmarked point from the split up, a third of an octave from every band, with the largest
// weighted deviation (the higher point on ties); nothing when that is not above 0.
std::optional<std::size_t> worst_point(std::span<const float> e, const std::vector<bool>& marked,
                                       std::span<const Band> bands, const FitSpan& s) {
  std::optional<std::size_t> found;
  float largest = 0.0f;
  for (std::size_t j = 0; j < e.size(); ++j) {
    if (s.freq[j] < s.split || marked[j] || !spaced(bands, bands.size(), s.freq[j])) continue;
    const float value = s.w[j] * std::abs(e[j]);
    if (!found || value >= largest) {
      found = j;
      largest = value;
    }
  }
  if (!found || !(largest > 0.0f)) return std::nullopt;
  return found;
}

// Q from the width of the deviation: the points around p that keep at least half its size.
float q_of_width(std::span<const float> e, std::size_t p) {
  // With the sign factored in, a neighbour counts only on the same side of 0: around a +6 dB point
  // the run goes on while the values stay at +3 or more.
  const float sign = e[p] > 0.0f ? 1.0f : -1.0f;
  const float half = std::abs(e[p]) / 2.0f;
  std::size_t width = 1;
  for (std::size_t j = p; j > 0 && !(sign * e[j - 1] < half); --j) ++width;
  for (std::size_t j = p + 1; j < e.size() && !(sign * e[j] < half); ++j) ++width;
  const auto& grid = tf::point_freq();
  // The octaves per point come from the first two grid frequencies, so the width holds only for
  // points spaced like that grid.
  const float bw = std::max(static_cast<float>(width) * std::log2(grid[1] / grid[0]), MIN_WIDTH_OCT);
  // Q of a bandwidth in octaves: one octave gives 1.414 / (2 - 1) = 1.41.
  return std::clamp(std::exp2(bw / 2.0f) / (std::exp2(bw) - 1.0f), 0.5f, 10.0f);
}

bool has_kind(std::span<const Band> bands, BandKind kind) {
  return std::ranges::any_of(bands, [&](const Band& b) { return b.kind == kind; });
}

}  // namespace

// Each pass either adds one band or marks one point as hopeless, so the loop ends at `count` bands
// or when worst_point finds nothing more to correct.
std::vector<Band> place_bands(unsigned count, bool shelves, const FitSpan& s) {
  const std::size_t points = s.r.size();
  // Keeps the upper gain bound from falling below the floor, as std::clamp needs ordered bounds.
  const float gain_hi = std::max(s.limit, GAIN_FLOOR_DB);
  std::vector<Band> bands;
  std::vector<bool> marked(points, false);
  std::vector<float> c(points);
  std::vector<float> row(points);
  while (bands.size() < count) {
    // Rebuilt from r on each pass, because refining a candidate may have moved the earlier bands
    // too.
    std::copy(s.r.begin(), s.r.end(), c.begin());
    for (const Band& b : bands) {
      band_row(b, s.freq, row);
      for (std::size_t j = 0; j < points; ++j) c[j] += row[j];
    }
    const float m = reference_level(c, s);
    for (float& v : c) v -= m;
    const auto p = worst_point(c, marked, bands, s);
    if (!p) break;

    const float f = s.freq[*p];
    const float q = q_of_width(c, *p);
    // The gain opposes the deviation: a point 4 dB too high starts at -4 dB, within the bounds.
    const float g = std::clamp(-c[*p], GAIN_FLOOR_DB, gain_hi);
    std::optional<std::vector<Band>> chosen;
    float chosen_error = std::numeric_limits<float>::infinity();
    for (const BandKind kind : {BandKind::Peak, BandKind::LowShelf, BandKind::HighShelf}) {
      if (kind != BandKind::Peak && (!shelves || has_kind(bands, kind))) continue;
      const FreqRange range = band_range(kind, s.lo, s.hi, s.split);
      if (range.empty() || f < range.lo || f > range.hi) continue;
      // A boosting peak starts no narrower than Q 1.5, while a cut may start as narrow as the
      // measured width asks.
      const float section_q = kind != BandKind::Peak ? SHELF_Q : g > 0.0f ? std::min(q, 1.5f) : q;
      std::vector<Band> candidate = bands;
      candidate.push_back({f, g, section_q, true, kind});
      if (!spaced(candidate, candidate.size() - 1, f)) continue;
      refine(candidate, s.r, s.w, s.freq, s.limit, s.lo, s.hi, s.split);
      const float e = error(s.r, s.w, s.freq, candidate, s.limit, true);
      // The boost check makes the error infinite when the limit is broken, so such a candidate
      // drops out here. On equal errors the earlier kind stays, which favours the peak.
      if (!std::isfinite(e) || (chosen && !(e < chosen_error))) continue;
      chosen = std::move(candidate);
      chosen_error = e;
    }
    // Without the mark, the unchanged bands would lead the next pass to the same point again,
    // without end.
    if (chosen)
      bands = std::move(*chosen);
    else
      marked[*p] = true;
  }
  return bands;
}

void prune(std::vector<Band>& bands, const FitSpan& s, float total) {
  // The order is set once from the gains at the start; refining changes gains later, but the list
  // is not sorted again by gain.
  std::ranges::stable_sort(
      bands, [](const Band& x, const Band& y) { return before(std::abs(x.gain_db), std::abs(y.gain_db)); });
  std::size_t i = 0;
  while (i < bands.size()) {
    // Measured anew for the current list and without the boost check, so both figures are plain
    // rms deviations.
    const float before_db = std::sqrt(error(s.r, s.w, s.freq, bands, s.limit, false) / total);
    std::vector<Band> candidate = bands;
    candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(i));
    refine(candidate, s.r, s.w, s.freq, s.limit, s.lo, s.hi, s.split);
    const float after_db = std::sqrt(error(s.r, s.w, s.freq, candidate, s.limit, false) / total);
    // A rise from 1.50 to 1.58 dB drops the band, one to 1.65 keeps it. After a drop i stays,
    // since the next band has moved into its place.
    if (after_db - before_db < PRUNE_GAIN_DB)
      bands = std::move(candidate);
    else
      ++i;
  }
  std::ranges::stable_sort(bands, [](const Band& x, const Band& y) { return before(x.hz, y.hz); });
}

}  // namespace engine::eqfit
