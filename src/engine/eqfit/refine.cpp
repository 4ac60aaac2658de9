#include "src/engine/eqfit/refine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "src/engine/eqfit/band_row.hpp"
#include "src/engine/eqfit/fit_error.hpp"
#include "src/engine/eqfit/spacing.hpp"

namespace engine::eqfit {

namespace {

constexpr int PASSES = 4;
constexpr int CYCLES = 6;
constexpr float PEAK_Q_LO = 0.5f;
constexpr float PEAK_Q_HI = 10.0f;
constexpr float BOOST_Q_HI = 1.5f;

// Frequency step as a factor e^0.35 (about half an octave), gain step in dB, Q step as e^0.5.
enum class Param { Freq, Gain, Q };
constexpr std::array<std::pair<Param, float>, 3> params{
    {{Param::Freq, 0.35f}, {Param::Gain, 3.0f}, {Param::Q, 0.5f}}};

// The limits every move ends in, whatever the parameter moved.
void hold(Band& b, float gain_hi) {
  b.gain_db = std::clamp(b.gain_db, GAIN_FLOOR_DB, gain_hi);
  if (b.kind != BandKind::Peak) {
    b.q = SHELF_Q;
    return;
  }
  b.q = std::clamp(b.q, PEAK_Q_LO, PEAK_Q_HI);
  if (b.gain_db > 0.0f) b.q = std::min(b.q, BOOST_Q_HI);
}

// The bands' rows and the EQ of a trial: the other bands' rows summed once per band searched,
// so a trial costs one row and one pass over the points, whatever the number of bands.
class Rows {
 public:
  Rows(std::span<const Band> bands, std::span<const float> freqs, std::size_t points)
      : points_(points),
        count_(bands.size()),
        rows_(count_ * points),
        trial_(points),
        others_(points),
        eq_(points) {
    for (std::size_t b = 0; b < count_; ++b) band_row(bands[b], freqs.first(points), row(b));
  }

  std::span<float> row(std::size_t b) { return std::span(rows_).subspan(b * points_, points_); }
  std::span<float> trial() { return trial_; }

  // Sums every row but band b's; b past the end sums them all.
  void leave_out(std::size_t b) {
    std::fill(others_.begin(), others_.end(), 0.0f);
    for (std::size_t k = 0; k < count_; ++k) {
      if (k == b) continue;
      const std::span<const float> r = row(k);
      for (std::size_t j = 0; j < points_; ++j) others_[j] += r[j];
    }
  }

  // The EQ with `r` in place of the band left out.
  std::span<const float> eq(std::span<const float> r) {
    for (std::size_t j = 0; j < points_; ++j) eq_[j] = others_[j] + r[j];
    return eq_;
  }

  void keep_trial(std::size_t b) { std::copy(trial_.begin(), trial_.end(), row(b).begin()); }

 private:
  std::size_t points_;
  std::size_t count_;
  std::vector<float> rows_;
  std::vector<float> trial_;
  std::vector<float> others_;
  std::vector<float> eq_;
};

}  // namespace

FreqRange band_range(BandKind kind, float lo, float hi, float split) {
  constexpr FreqRange none{1.0f, 0.0f};
  if (!(lo <= hi)) return none;
  split = std::clamp(split, lo, hi);
  const float mid = std::sqrt(lo * hi);
  switch (kind) {
    case BandKind::Peak:
      return {split, hi};
    case BandKind::LowShelf:
      return split > lo ? none : FreqRange{lo, mid};
    case BandKind::HighShelf:
      break;
  }
  return {std::max(mid, split), hi};
}

void refine(std::vector<Band>& bands, std::span<const float> residual, std::span<const float> weights,
            std::span<const float> freqs, float limit, float lo, float hi, float split) {
  const std::size_t points = std::min({residual.size(), weights.size(), freqs.size()});
  const float gain_hi = std::max(limit, GAIN_FLOOR_DB);
  Rows rows(bands, freqs, points);
  const auto error_with = [&](std::span<const float> row) {
    return detail::error_of_eq(residual.first(points), weights.first(points), rows.eq(row), true, limit);
  };

  for (int pass = 0; pass < PASSES; ++pass) {
    for (std::size_t n = 0; n < bands.size(); ++n) {
      const FreqRange range = band_range(bands[n].kind, lo, hi, split);
      if (range.empty()) continue;
      rows.leave_out(n);
      float best = error_with(rows.row(n));
      for (const auto& [param, first_step] : params) {
        float step = first_step;
        for (int cycle = 0; cycle < CYCLES; ++cycle) {
          bool accepted = false;
          for (const float direction : {1.0f, -1.0f}) {
            const Band saved = bands[n];
            Band& b = bands[n];
            switch (param) {
              case Param::Freq:
                b.hz = std::clamp(b.hz * std::exp(direction * step), range.lo, range.hi);
                break;
              case Param::Gain:
                b.gain_db += direction * step;
                break;
              case Param::Q:
                b.q *= std::exp(direction * step);
                break;
            }
            hold(b, gain_hi);
            // A move the limits undo gives the same error: it cannot be better.
            if (!(b == saved) && spaced(bands, n, b.hz)) {
              band_row(b, freqs.first(points), rows.trial());
              const float e = error_with(rows.trial());
              if (e < best) {
                best = e;
                rows.keep_trial(n);
                accepted = true;
                break;
              }
            }
            bands[n] = saved;
          }
          if (!accepted) step /= 2.0f;
        }
      }
    }
  }
}

}  // namespace engine::eqfit
