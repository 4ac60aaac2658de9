#pragma once
// How well an EQ corrects a residual curve at weighted frequency points.
#include <span>
#include <vector>

#include "src/engine/eqfit/band.hpp"

namespace engine::eqfit {

// The largest boost may exceed the limit by this much before it counts as broken.
inline constexpr float LIMIT_TOLERANCE_DB = 0.01f;

// The EQ E_j is the sum of the rows at point j, the corrected curve v_j = E_j + residual_j.
// The error is the weighted sum of squared deviations of v from its own weighted mean (its level
// does not count), plus, with `boost_check`, 0.1 * w_j * max(E_j, 0)^2 over the points; +inf
// when a weighted point is boosted above `limit` + 0.01 dB. Points run to the shorter of
// `residual` and `weights`; every row must be at least that long.
float error_rows(std::span<const float> residual, std::span<const float> weights,
                 std::span<const std::vector<float>> rows, bool boost_check, float limit);

// error_rows with the band row of each band at `freqs`; points run to the shortest of the three lists.
float error(std::span<const float> residual, std::span<const float> weights, std::span<const float> freqs,
            std::span<const Band> bands, float limit, bool boost_check);

namespace detail {

// The error of one EQ curve `eq` (E_j already summed), as error_rows defines it.
float error_of_eq(std::span<const float> residual, std::span<const float> weights, std::span<const float> eq,
                  bool boost_check, float limit);

}  // namespace detail

}  // namespace engine::eqfit
