/*
 * Decides whether a band may sit at a frequency, from its distance in octaves to the other bands
 * and, where a boost meets a cut, from their widths.
 */
#include "src/engine/eqfit/spacing.hpp"

#include <cmath>
#include <numbers>

namespace engine::eqfit {

float width_octaves(float q) { return 2.0f * std::asinh(1.0f / (2.0f * q)) / std::numbers::ln2_v<float>; }

// Gain and Q come from bands[i] but the frequency from `hz`, so a trial gain or Q must be in the
// list before the call.
bool spaced(std::span<const Band> bands, std::size_t i, float hz) {
  const bool in_list = i < bands.size();
  for (std::size_t k = 0; k < bands.size(); ++k) {
    if (k == i) continue;
    const float d = std::abs(std::log2(bands[k].hz / hz));
    if (d < MIN_BAND_DISTANCE_OCT) return false;
    if (!in_list) continue;
    const Band& me = bands[i];
    const Band& other = bands[k];
    // The widths only for a boost and a cut: this runs for every trial move of the fit.
    const bool boost_by_cut = me.gain_db > 0.0f && other.gain_db < 0.0f;
    const bool cut_by_boost = me.gain_db < 0.0f && other.gain_db > 0.0f;
    if (!boost_by_cut && !cut_by_boost) continue;
    const float mine = width_octaves(me.q);
    const float theirs = width_octaves(other.q);
    // A cut of Q 0.5 is about 2.54 octaves wide, so a narrower boost must stay 1.27 away.
    if (boost_by_cut && theirs > mine && d < theirs / 2.0f) return false;
    if (cut_by_boost && mine > theirs && d < mine / 2.0f) return false;
  }
  return true;
}

}  // namespace engine::eqfit
