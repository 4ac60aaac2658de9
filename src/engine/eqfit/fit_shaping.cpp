// The shaping stage of the fit.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "src/engine/eqfit/complex_math.hpp"
#include "src/engine/eqfit/fit_stages.hpp"
#include "src/engine/eqfit/refine.hpp"

namespace engine::eqfit {

namespace {

constexpr int PASSES = 4;
constexpr int CYCLES = 6;
constexpr float GAIN_STEP_DB = 3.0f;
constexpr float KNEE_STEP = 0.35f;  // as a factor e^0.35, about half an octave

// A plain weighted sum of squares: the level stays where the levelling put it.
float squares(const Shaping& shaping, const FitSpan& s) {
  float sum = 0.0f;
  for (std::size_t j = 0; j < s.r.size(); ++j) {
    const float v = s.r[j] + level_db(shaping.response(s.freq[j]));
    sum += s.w[j] * v * v;
  }
  return sum;
}

}  // namespace

std::vector<float> shaping_row(const Shaping& shaping, std::span<const float> freq) {
  std::vector<float> row(freq.size());
  for (std::size_t j = 0; j < freq.size(); ++j) row[j] = level_db(shaping.response(freq[j]));
  return row;
}

Shaping fit_shaping(Shaping shaping, FitWhat what, const FitSpan& s) {
  if (!shaping.on || !(what.gains || what.knees)) return shaping;
  // There is one gain more than there are knees, so the loop over gains below includes the index
  // `knees` itself.
  const std::size_t knees = shaping.model == ShapingModel::Callisto ? 4 : 3;
  const float gain_hi = std::max(s.limit, GAIN_FLOOR_DB);
  // Items: the gains 0 ... knees, then the knees 0 ... knees - 1.
  std::vector<std::pair<bool, std::size_t>> items;
  if (what.gains)
    for (std::size_t i = 0; i <= knees; ++i) items.push_back({true, i});
  if (what.knees)
    for (std::size_t i = 0; i < knees; ++i) items.push_back({false, i});

  // The score to beat starts at the given shaping, so the result is never worse than what came in.
  float best = squares(shaping, s);
  for (int pass = 0; pass < PASSES; ++pass) {
    for (const auto& [gain, i] : items) {
      // The step starts afresh for each item in each pass. Six failed cycles try a gain by 3, 1.5,
      // 0.75 and so on down to about 0.09 dB.
      float step = gain ? GAIN_STEP_DB : KNEE_STEP;
      for (int cycle = 0; cycle < CYCLES; ++cycle) {
        bool accepted = false;
        for (const float direction : {1.0f, -1.0f}) {
          Shaping tried = shaping;
          if (gain)
            tried.gain_db[i] = std::clamp(tried.gain_db[i] + direction * step, GAIN_FLOOR_DB, gain_hi);
          else
            tried.hz[i] *= std::exp(direction * step);
          // Clamped before it is scored, so the shaping that is accepted is exactly the one that
          // was measured.
          tried.clamp();
          const float e = squares(tried, s);
          // Strictly smaller: a move that a bound cancels scores the same, counts as a failure and
          // lets the step shrink.
          if (e < best) {
            best = e;
            shaping = tried;
            accepted = true;
            // A successful move keeps its step, and the next cycle tries upwards first again.
            break;
          }
        }
        if (!accepted) step /= 2.0f;
      }
    }
  }
  return shaping;
}

}  // namespace engine::eqfit
