#include "src/engine/tf/impulse.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/magnitude.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/samples.hpp"
#include "src/engine/tf/thresholds.hpp"

namespace engine::tf {

namespace {

constexpr std::size_t COLUMNS = 600;
constexpr std::size_t MOST_ARRIVALS = 6;
constexpr float MINUS_12_DB = 0.25118864f;   // a span whose tail lies below this share of the peak fits
constexpr float MINUS_25_DB = 0.056234132f;  // arrivals: local maxima above this share of the peak
constexpr float VIEW_FLOOR_DB = -60.0f;
constexpr float VIEW_LEAD_S = 0.002f;         // the view starts 2 ms before time zero
constexpr float ARRIVALS_APART_S = 0.00025f;  // arrivals closer than this are one
// The coherence fade of the envelope: weight 0 at FADE_FROM, 1 at FADE_FROM + FADE_SPAN.
constexpr float FADE_FROM = 0.2f;
constexpr float FADE_SPAN = 0.3f;
constexpr float LOWEST_HZ = 20.0f;  // bins below the grid take its first point

// Largest |x[i]| for i in [from, to); NaN samples are passed over (the comparison
// fails for them), as std::fmax would, without its library call per sample.
float max_abs(std::span<const float> x, std::size_t from, std::size_t to) {
  float best = 0;
  for (std::size_t i = from; i < to; ++i) {
    const float a = std::abs(x[i]);
    best = a > best ? a : best;
  }
  return best;
}

float db_re(float value, float peak) { return 20.0f * std::log10(std::max(value / peak, DB_FLOOR)); }

}  // namespace

namespace {

// Nearest grid point of each bin 0 ... n / 2 of a transform of length n at rate fs:
// the same for every response of one layer size, so it is kept.
struct BinGrid {
  std::size_t n = 0;
  float fs = 0;
  std::vector<std::uint8_t> point;
};

BinGrid grid_of_bins(std::size_t n, float fs) {
  BinGrid b{n, fs, std::vector<std::uint8_t>(n / 2 + 1)};
  for (std::size_t k = 0; k <= n / 2; ++k) {
    const float f = fs * static_cast<float>(std::min(k, n - k)) / static_cast<float>(n);
    const float position = std::round(grid_position(f > LOWEST_HZ ? f : LOWEST_HZ));
    b.point[k] = static_cast<std::uint8_t>(std::min(position, static_cast<float>(GRID_POINTS - 1)));
  }
  return b;
}

// The bin grids of the last few (size, rate) pairs asked for; a project holds a handful.
std::shared_ptr<const BinGrid> bin_grid(std::size_t n, float fs) {
  constexpr std::size_t KEPT = 8;
  static std::mutex lock;
  static std::vector<std::shared_ptr<const BinGrid>> kept;
  const std::lock_guard hold(lock);
  for (const auto& b : kept) {
    if (b->n == n && b->fs == fs) return b;
  }
  if (kept.size() == KEPT) kept.erase(kept.begin());
  kept.push_back(std::make_shared<const BinGrid>(grid_of_bins(n, fs)));
  return kept.back();
}

}  // namespace

namespace {

// Weight per grid point: none at or below 0.2 coherence, full from 0.5.
std::array<float, GRID_POINTS> fade_weights(std::span<const float> coherence) {
  std::array<float, GRID_POINTS> weight{};
  for (std::size_t g = 0; g < GRID_POINTS; ++g)
    weight[g] = std::clamp((coherence[g] - FADE_FROM) / FADE_SPAN, 0.0f, 1.0f);
  return weight;
}

// The envelope from buf's bins 0 ... n / 2, the one-sided spectrum of a real response of
// length n, times `scale`: faded by coherence and doubled (the inverse transform then gives
// the analytic signal), the rest of buf cleared.
std::vector<float> envelope_of_bins(plan::Buffer& buf, std::size_t n, std::span<const float> coherence,
                                    float fs, float scale) {
  const std::size_t half = n / 2;
  std::fill(buf.begin() + static_cast<std::ptrdiff_t>(half + 1), buf.begin() + static_cast<std::ptrdiff_t>(n),
            std::complex<float>{});
  const auto weight = fade_weights(coherence);
  const auto grid = bin_grid(n, fs);
  for (std::size_t k = 0; k <= half; ++k) {
    const float side = k == 0 || 2 * k == n ? 1.0f : 2.0f;
    buf[k] *= weight[grid->point[k]] * side * scale;
  }
  plan::best(n, plan::Direction::Inverse)->execute(std::span(buf).first(n));
  std::vector<float> envelope(n);
  magnitudes(std::span(buf).first(n), envelope);
  return envelope;
}

// The spectrum buffer is kept by the thread for its next envelope, as the planner keeps the
// plans: a project load renders many of one size one after another.
plan::Buffer& envelope_buffer(std::size_t n) {
  thread_local plan::Buffer buf;
  buf.resize(n);
  return buf;
}

}  // namespace

std::vector<float> confident_envelope(std::span<const float> x, std::span<const float> coherence, float fs) {
  const std::size_t n = x.size();
  if (coherence.size() != GRID_POINTS || n == 0) return {x.begin(), x.end()};
  plan::Buffer& buf = envelope_buffer(n);
  // Real input: bins 0 ... n / 2 are all a one-sided spectrum needs.
  plan::get(n, plan::Direction::RealForward)->execute(x, buf);
  return envelope_of_bins(buf, n, coherence, fs, 1.0f / static_cast<float>(n));
}

std::vector<float> confident_envelope(std::size_t n, std::span<const GridValue> bins,
                                      std::span<const float> coherence, float fs) {
  if (n == 0) return {};
  plan::Buffer& buf = envelope_buffer(n);
  const std::size_t half = n / 2;
  buf[0] = buf[half] = {};
  for (std::size_t k = 1; k < half; ++k) buf[k] = bins[k].h;
  if (coherence.size() != GRID_POINTS) {
    // The response itself: the inverse of its one-sided spectrum, real.
    std::vector<float> x(n);
    plan::get(n, plan::Direction::RealInverse)->execute(std::span(buf).first(half + 1), x);
    for (float& v : x) v /= static_cast<float>(n);
    return x;
  }
  return envelope_of_bins(buf, n, coherence, fs, 1.0f / static_cast<float>(n));
}

float ir_span_ms(std::span<const float> x, float fs) {
  const std::size_t half = x.size() / 2;
  const float peak = max_abs(x, 0, half);
  for (const float span : {40.0f, 80.0f, 160.0f}) {
    const std::size_t end = whole_samples(fs * (2.0f * span / 1000.0f));
    if (end > half) return span;  // too short to judge a longer span
    const std::size_t e = whole_samples(fs * (0.75f * span / 1000.0f));
    if (2.0f * max_abs(x, 0, e) < peak) continue;  // the main peak lies later
    if (e >= end) {
      if (MINUS_12_DB * peak > 0) return span;
      continue;
    }
    const float tail = max_abs(x, e, end);
    if (tail < MINUS_12_DB * peak) return span;
    // A tail whose largest sample is its first only continues the head's decay.
    if (std::abs(x[e]) == tail) return span;
  }
  return 320.0f;
}

IrView ir_display(std::span<const float> x, float fs) { return ir_display(x, fs, ir_span_ms(x, fs)); }

IrView ir_display(std::span<const float> x, float fs, float span_ms) {
  const std::size_t len = x.size();
  if (len == 0) return {};
  const std::size_t pre = whole_samples(fs * VIEW_LEAD_S);
  const std::size_t post = whole_samples(span_ms / 1000.0f * fs);
  const std::size_t n = pre + post;
  if (n == 0) return {};

  std::vector<float> v(n);
  const std::size_t shift = len - pre % len;  // index of time -pre
  for (std::size_t j = 0; j < n; ++j) v[j] = std::abs(x[(j + shift) % len]);
  const float peak = max_abs(v, 0, n);
  if (!(peak > 0)) return {};

  IrView out;
  out.view.resize(COLUMNS);
  for (std::size_t c = 0; c < COLUMNS; ++c) {
    const std::size_t a = c * n / COLUMNS;
    const std::size_t b = (c + 1) * n / COLUMNS;
    out.view[c] = std::clamp(db_re(max_abs(v, a, std::max(b, a + 1)), peak), VIEW_FLOOR_DB, 0.0f);
  }

  std::vector<std::size_t> candidates;
  for (std::size_t j = 1; j + 1 < n; ++j) {
    if (v[j] > MINUS_25_DB * peak && v[j] >= v[j - 1] && v[j] >= v[j + 1]) candidates.push_back(j);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&v](std::size_t a, std::size_t b) { return v[a] > v[b]; });
  const std::size_t apart = whole_samples(fs * ARRIVALS_APART_S);
  std::vector<std::size_t> taken;
  for (const std::size_t j : candidates) {
    if (taken.size() == MOST_ARRIVALS) break;
    const bool clear = std::all_of(taken.begin(), taken.end(),
                                   [&](std::size_t t) { return (j > t ? j - t : t - j) >= apart; });
    if (clear) taken.push_back(j);
  }
  std::sort(taken.begin(), taken.end());
  for (const std::size_t j : taken) {
    const float offset = static_cast<float>(static_cast<std::int64_t>(j) - static_cast<std::int64_t>(pre));
    const float ms = std::round(10000.0f * offset / fs) / 10.0f;
    const float db = std::round(std::clamp(db_re(v[j], peak), VIEW_FLOOR_DB, 0.0f));
    out.arrivals.push_back({ms, db});
  }
  return out;
}

}  // namespace engine::tf
