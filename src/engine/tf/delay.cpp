#include "src/engine/tf/delay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/plan.hpp"
#include "src/engine/tf/samples.hpp"

namespace engine::tf {

namespace {

constexpr float LONGEST_LAG_S = 0.5f;  // lags searched: up to half a second
// Regularisation of the deconvolution, relative to the reference's mean bin power.
constexpr double REGULARISATION = 1e-4;
// bulk_delay: neighbouring grid points both within 30 dB of the largest give a phase step.
constexpr float PAIR_LEVEL = 0.0316f;
// bulk_delay's coarse pass: -50 ... 500 ms in 0.5 ms steps; each finer pass searches one
// step of the pass before either side of its best.
constexpr float EARLIEST_S = -0.05f;
constexpr float COARSE_STEP_S = 0.0005f;
constexpr std::size_t COARSE_STEPS = 1100;
constexpr float ONSET = 0.7f;  // the first local maximum reaching this share of the peak wins

// The work buffers of the delay search, kept by each thread for its next search as the
// planner keeps the plans: a search runs every second or two on seconds of signal, and
// fresh buffers of that size cost page faults comparable to a transform.
struct Work {
  plan::RealBuffer signal;  // a zero-padded input: only its first L samples are ever written
  plan::Buffer x;           // bins 0 ... n / 2 of the reference, then the deconvolution
  plan::Buffer y;           // bins 0 ... n / 2 of the microphone, then the deconvolved response

  // The response in y's room (n + 2 floats), which the microphone's bins no longer need.
  std::span<float> response() { return {reinterpret_cast<float*>(y.data()), signal.size()}; }
};

Work& work_for(std::size_t n) {
  thread_local Work w;
  if (w.signal.size() != n) {
    w.signal.assign(n, 0.0f);
    w.x.resize(n / 2 + 1);
    w.y.resize(n / 2 + 1);
  }
  return w;
}

// Sums of many terms run in this many lanes side by side, so that they are not one long
// chain of additions, each waiting for the last.
constexpr std::size_t LANES = 8;

// Copies `len` samples to `to` and returns the sum of their squares.
double copy_and_square(const float* from, float* to, std::size_t len) {
  double lane[LANES] = {};
  std::size_t i = 0;
  for (; i + LANES <= len; i += LANES)
    for (std::size_t k = 0; k < LANES; ++k) {
      const float v = from[i + k];
      to[i + k] = v;
      lane[k] += static_cast<double>(v) * v;
    }
  double sum = 0;
  for (; i < len; ++i) {
    to[i] = from[i];
    sum += static_cast<double>(from[i]) * from[i];
  }
  for (const double l : lane) sum += l;
  return sum;
}

// The largest magnitude among the first `len` values (a NaN is passed over) and the sum of
// their squares.
struct Levels {
  float peak = 0;
  double square = 0;
};

Levels levels_of(const float* v, std::size_t len) {
  float peak[LANES] = {};
  double square[LANES] = {};
  std::size_t i = 0;
  for (; i + LANES <= len; i += LANES)
    for (std::size_t k = 0; k < LANES; ++k) {
      const float a = std::abs(v[i + k]);
      peak[k] = a > peak[k] ? a : peak[k];
      square[k] += static_cast<double>(a) * a;
    }
  Levels out;
  for (; i < len; ++i) {
    const float a = std::abs(v[i]);
    out.peak = a > out.peak ? a : out.peak;
    out.square += static_cast<double>(a) * a;
  }
  for (std::size_t k = 0; k < LANES; ++k) {
    out.peak = peak[k] > out.peak ? peak[k] : out.peak;
    out.square += square[k];
  }
  return out;
}

// H[k] = conj(X[k]) Y[k] / (|X[k]|^2 + eps) for `bins` interleaved bins, written over X.
// Four bins go at a time with their real and imaginary parts gathered apart, so one division
// serves four bins where the compiler's own vectorising of the plain loop gives two; this pass
// over both spectra is most of the search's cost beside its transforms. Each bin's arithmetic
// is the plain loop's, so the quotient is the same to the bit.
void deconvolve(float* h, const float* ys, std::size_t bins, float eps) {
  using Four [[gnu::vector_size(16)]] = float;
  const Four e = {eps, eps, eps, eps};
  std::size_t k = 0;
  for (; k + 4 <= bins; k += 4) {
    Four x0, x1, y0, y1;
    std::memcpy(&x0, h + 2 * k, sizeof x0);
    std::memcpy(&x1, h + 2 * k + 4, sizeof x1);
    std::memcpy(&y0, ys + 2 * k, sizeof y0);
    std::memcpy(&y1, ys + 2 * k + 4, sizeof y1);
    const Four xr = __builtin_shufflevector(x0, x1, 0, 2, 4, 6);
    const Four xi = __builtin_shufflevector(x0, x1, 1, 3, 5, 7);
    const Four yr = __builtin_shufflevector(y0, y1, 0, 2, 4, 6);
    const Four yi = __builtin_shufflevector(y0, y1, 1, 3, 5, 7);
    const Four inv = 1.0f / (xr * xr + xi * xi + e);
    const Four re = (xr * yr + xi * yi) * inv;
    const Four im = (xr * yi - xi * yr) * inv;
    const Four h0 = __builtin_shufflevector(re, im, 0, 4, 1, 5);
    const Four h1 = __builtin_shufflevector(re, im, 2, 6, 3, 7);
    std::memcpy(h + 2 * k, &h0, sizeof h0);
    std::memcpy(h + 2 * k + 4, &h1, sizeof h1);
  }
  for (; k < bins; ++k) {
    const float xr = h[2 * k], xi = h[2 * k + 1], yr = ys[2 * k], yi = ys[2 * k + 1];
    const float inv = 1.0f / (xr * xr + xi * xi + eps);
    h[2 * k] = (xr * yr + xi * yi) * inv;
    h[2 * k + 1] = (xr * yi - xi * yr) * inv;
  }
}

}  // namespace

std::optional<FoundDelay> find_delay(std::span<const float> mic, std::span<const float> ref, float fs) {
  const std::size_t len = std::min(mic.size(), ref.size());
  if (len < 3) return std::nullopt;  // no lag of 2 or more fits
  const std::size_t max_lag = std::min(whole_samples(fs * LONGEST_LAG_S), len - 1);
  if (max_lag < 2) return std::nullopt;

  // Zero padding to 2L - 1 keeps the correlation from wrapping within the lags searched.
  const std::size_t n = std::bit_ceil(2 * len - 1);
  const std::size_t bins = n / 2 + 1;  // the rest mirror these for real signals
  // Measured plans once the engine has made them in the background, estimated ones until then.
  const auto forward = plan::best(n, plan::Direction::RealForward);
  const auto inverse = plan::best(n, plan::Direction::RealInverse);
  Work& work = work_for(n);
  auto& [signal, x, y] = work;
  // The energy over all n bins is n times the reference's own (Parseval), summed as it is copied.
  const double energy =
      static_cast<double>(n) * copy_and_square(ref.data() + (ref.size() - len), signal.data(), len);
  forward->execute(signal, x);
  std::copy_n(mic.end() - static_cast<std::ptrdiff_t>(len), len, signal.begin());
  forward->execute(signal, y);
  const auto eps = static_cast<float>(REGULARISATION * energy / static_cast<double>(n));

  deconvolve(reinterpret_cast<float*>(x.data()), reinterpret_cast<const float*>(y.data()), bins, eps);
  const std::span<float> response = work.response();
  inverse->execute(x, response);

  const auto [peak, square] = levels_of(response.data(), max_lag + 1);
  const double mean_square = square / static_cast<double>(max_lag + 1);
  if (!(peak > 0) || !(mean_square > 0)) return std::nullopt;

  const auto level = [&response](std::size_t j) { return std::abs(response[j]); };
  std::size_t k = 0;
  while (k < max_lag && !(level(k) >= ONSET * peak)) ++k;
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

// search() over delays a fixed step apart, for the long coarse pass: each pair's phasor
// is advanced by its turn per step instead of a cosine and sine per delay, and set afresh
// from the delay itself every few delays so rounding cannot build up.
float stepped_search(const std::vector<Step>& steps, float from, float step, std::size_t count) {
  constexpr std::size_t FRESH_EVERY = 32;
  const std::size_t m = steps.size();
  // Parts kept apart so the phasor update vectorises.
  std::vector<double> pr(m), pi(m), ar(m), ai(m), tr(m), ti(m);
  for (std::size_t i = 0; i < m; ++i) {
    pr[i] = steps[i].p.real();
    pi[i] = steps[i].p.imag();
    const auto t = std::polar(1.0, steps[i].dw * static_cast<double>(step));
    tr[i] = t.real();
    ti[i] = t.imag();
  }
  float best = 0;
  double best_score = std::numeric_limits<double>::lowest();
  for (std::size_t k = 0; k <= count; ++k) {
    const float tau = from + static_cast<float>(k) * step;
    if (k % FRESH_EVERY == 0) {
      for (std::size_t i = 0; i < m; ++i) {
        const auto a = std::polar(1.0, steps[i].dw * tau);
        ar[i] = a.real();
        ai[i] = a.imag();
      }
    }
    double sr = 0;
    double si = 0;
    for (std::size_t i = 0; i < m; ++i) {
      sr += pr[i] * ar[i] - pi[i] * ai[i];
      si += pr[i] * ai[i] + pi[i] * ar[i];
    }
    for (std::size_t i = 0; i < m; ++i) {
      const double r = ar[i] * tr[i] - ai[i] * ti[i];
      ai[i] = ar[i] * ti[i] + ai[i] * tr[i];
      ar[i] = r;
    }
    const double s = sr * sr + si * si;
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
  const float threshold = PAIR_LEVEL * top;

  const auto& f = point_freq();
  std::vector<Step> steps;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (std::abs(grid[i]) >= threshold && std::abs(grid[i + 1]) >= threshold) {
      const std::complex<float> p = std::conj(grid[i]) * grid[i + 1];
      steps.push_back({p, 2.0 * std::numbers::pi * static_cast<double>(f[i + 1] - f[i])});
    }
  }

  // A coarse pass over -50 ... 500 ms, then two finer passes around the best.
  float best = stepped_search(steps, EARLIEST_S, COARSE_STEP_S, COARSE_STEPS);
  for (const auto& [half_width, step] : {std::pair{COARSE_STEP_S, 2e-5f}, std::pair{2e-5f, 1e-6f}}) {
    const float lo = best - half_width;
    const float hi = best + half_width;
    best = search(steps, lo, step, static_cast<std::size_t>((hi - lo) / step));
  }
  return best;
}

}  // namespace engine::tf
