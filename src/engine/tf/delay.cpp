#include "src/engine/tf/delay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/samples.hpp"

namespace engine::tf {

std::optional<FoundDelay> find_delay(std::span<const float> mic, std::span<const float> ref, float fs) {
  const std::size_t len = std::min(mic.size(), ref.size());
  if (len < 3) return std::nullopt;  // no lag of 2 or more fits
  const std::size_t max_lag = std::min(whole_samples(fs * 0.5f), len - 1);
  if (max_lag < 2) return std::nullopt;

  // Zero padding to 2L - 1 keeps the correlation from wrapping within the lags searched.
  const std::size_t n = std::bit_ceil(2 * len - 1);
  const float* r = ref.data() + (ref.size() - len);
  const float* m = mic.data() + (mic.size() - len);

  // Both real signals go through one complex transform: z = r + i m, and
  // X[k] = (Z[k] + conj Z[-k]) / 2, Y[k] = (Z[k] - conj Z[-k]) / 2i.
  plan::Buffer z(n);
  for (std::size_t i = 0; i < len; ++i) z[i] = {r[i], m[i]};
  plan::get(n, plan::Direction::Forward)->execute(z);

  double energy = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::complex<float> x = 0.5f * (z[k] + std::conj(z[(n - k) & (n - 1)]));
    energy += std::norm(x);
  }
  const auto eps = static_cast<float>(1e-4 * energy / static_cast<double>(n));

  // H[k] = conj(X) Y / (|X|^2 + eps); pairs k and n - k are rewritten together.
  const auto deconvolve = [eps](std::complex<float> a, std::complex<float> b) {
    const std::complex<float> x = 0.5f * (a + std::conj(b));
    const std::complex<float> d = a - std::conj(b);
    const std::complex<float> y{0.5f * d.imag(), -0.5f * d.real()};
    return std::conj(x) * y / (std::norm(x) + eps);
  };
  for (std::size_t k = 0; k <= n / 2; ++k) {
    const std::size_t j = (n - k) & (n - 1);
    const std::complex<float> a = z[k];
    const std::complex<float> b = z[j];
    z[k] = deconvolve(a, b);
    if (j != k) z[j] = deconvolve(b, a);
  }
  plan::get(n, plan::Direction::Inverse)->execute(z);

  float peak = 0;
  double square = 0;
  for (std::size_t j = 0; j <= max_lag; ++j) {
    const float a = std::abs(z[j].real());
    if (a > peak) peak = a;
    square += static_cast<double>(a) * a;
  }
  const double mean_square = square / static_cast<double>(max_lag + 1);
  if (!(peak > 0) || !(mean_square > 0)) return std::nullopt;

  const auto level = [&z](std::size_t j) { return std::abs(z[j].real()); };
  std::size_t k = 0;
  while (k < max_lag && !(level(k) >= 0.7f * peak)) ++k;
  while (k + 1 <= max_lag && level(k + 1) > level(k)) ++k;
  return FoundDelay{k, static_cast<float>(peak / std::sqrt(mean_square))};
}

namespace {

struct Step {
  std::complex<double> p;  // conj(G[i]) G[i + 1]
  double dw;               // 2 pi (f(i + 1) - f(i))
};

double score(const std::vector<Step>& steps, double tau) {
  std::complex<double> s{};
  for (const auto& st : steps) s += st.p * std::polar(1.0, st.dw * tau);
  return std::norm(s);
}

// Best tau among from + k * step for k = 0 ... count; ties go to the smaller |tau|.
float search(const std::vector<Step>& steps, float from, float step, std::size_t count) {
  float best = 0;
  double best_score = std::numeric_limits<double>::lowest();
  for (std::size_t k = 0; k <= count; ++k) {
    const float tau = from + static_cast<float>(k) * step;
    const double s = score(steps, tau);
    if (s > best_score || (s == best_score && std::abs(tau) < std::abs(best))) {
      best = tau;
      best_score = s;
    }
  }
  return best;
}

}  // namespace

float bulk_delay(std::span<const std::complex<float>> grid) {
  const std::size_t count = std::min(grid.size(), GRID_POINTS);
  float top = 0;
  for (std::size_t i = 0; i < count; ++i) top = std::fmax(top, std::abs(grid[i]));
  if (!std::isnormal(top)) return 0;
  const float threshold = 0.0316f * top;

  const auto& f = point_freq();
  std::vector<Step> steps;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (std::abs(grid[i]) >= threshold && std::abs(grid[i + 1]) >= threshold) {
      const std::complex<float> p = std::conj(grid[i]) * grid[i + 1];
      steps.push_back({p, 2.0 * std::numbers::pi * static_cast<double>(f[i + 1] - f[i])});
    }
  }

  // A coarse pass over -50 ... 500 ms, then two finer passes around the best.
  float best = search(steps, -0.05f, 0.0005f, 1100);
  for (const auto& [half_width, step] : {std::pair{0.0005f, 2e-5f}, std::pair{2e-5f, 1e-6f}}) {
    const float lo = best - half_width;
    const float hi = best + half_width;
    best = search(steps, lo, step, static_cast<std::size_t>((hi - lo) / step));
  }
  return best;
}

}  // namespace engine::tf
