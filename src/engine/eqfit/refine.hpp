#pragma once
// The local search that tunes every band of a list against the fit error.
#include <span>
#include <vector>

#include "src/engine/eqfit/band.hpp"

namespace engine::eqfit {

// The largest gain cut the fit gives a section, and so the lower end of every gain range.
inline constexpr float GAIN_FLOOR_DB = -15.0f;

// The Q of every shelf the fit places or tunes: 1/sqrt(2).
inline constexpr float SHELF_Q = 0.70710677f;

// Where a band of one kind may sit; crossed bounds make it empty.
struct FreqRange {
  float lo;
  float hi;
  bool empty() const { return !(lo <= hi); }
};

// Peaks split ... hi, high shelves max(sqrt(lo hi), split) ... hi, low shelves lo ... sqrt(lo hi)
// and none when split > lo; `split` held to lo ... hi first, every range empty when lo > hi.
FreqRange band_range(BandKind kind, float lo, float hi, float split);

// Four passes over the bands in list order, each moving frequency, gain and Q by shrinking
// steps and keeping a move only when it lowers the error (boost check on, `limit`) and keeps the
// bands spaced. Each band's frequency stays within its band_range; a band whose range is empty is
// left as it is. Gains stay within -15 ... max(limit, -15) dB,
// peaks' Q within 0.5 ... 10 (1.5 when boosting), shelves' Q at 1/sqrt(2).
void refine(std::vector<Band>& bands, std::span<const float> residual, std::span<const float> weights,
            std::span<const float> freqs, float limit, float lo, float hi, float split);

}  // namespace engine::eqfit
