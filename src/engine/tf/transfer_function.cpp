#include "src/engine/tf/transfer_function.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "src/engine/tf/samples.hpp"

namespace engine::tf {

namespace {

// The floor below which a reference bin is not trusted, relative to the mean reference power.
constexpr float FLOOR_SHARE = 1e-4f;
// A sweep frame's peak this long before time zero is still the fundamental's; from
// there on the region before time zero is gated away.
constexpr float PRE_PEAK_S = 0.002f;
constexpr float FUNDAMENTAL_S = 0.04f;  // the fundamental's level is taken over its first 40 ms
constexpr float SILENT_LEVEL = 1e-12f;  // a fundamental below this counts as this

// Moves `hop` samples from the front of the queue to the end of the frame,
// dropping the frame's oldest samples.
void slide(std::vector<float>& frame, const float* incoming, std::size_t hop) {
  const std::size_t n = frame.size();
  if (hop >= n) {
    std::copy(incoming + (hop - n), incoming + hop, frame.begin());
    return;
  }
  std::copy(frame.begin() + static_cast<std::ptrdiff_t>(hop), frame.end(), frame.begin());
  std::copy(incoming, incoming + hop, frame.end() - static_cast<std::ptrdiff_t>(hop));
}

// Sums with eight partial sums: independent chains the compiler can keep in flight.
template <class Term>
float sum_of(const float* x, std::size_t n, Term term) {
  float part[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (std::size_t j = 0; j < 8; ++j) part[j] += term(x[i + j]);
  }
  for (; i < n; ++i) part[0] += term(x[i]);
  return ((part[0] + part[1]) + (part[2] + part[3])) + ((part[4] + part[5]) + (part[6] + part[7]));
}

constexpr auto square = [](float v) { return v * v; };
constexpr auto same = [](float v) { return v; };

std::size_t wrap(std::int64_t i, std::size_t n) {
  const auto m = static_cast<std::int64_t>(n);
  return static_cast<std::size_t>(((i % m) + m) % m);
}

// Largest |h[i mod n]| for i in [from, to).
float max_abs(const std::vector<float>& h, std::int64_t from, std::int64_t to) {
  float best = 0;
  for (std::int64_t i = from; i < to; ++i) best = std::max(best, std::abs(h[wrap(i, h.size())]));
  return best;
}

}  // namespace

TransferFunction::TransferFunction(std::size_t n, std::size_t a, float rate)
    : fft(plan::best(n, plan::Direction::Forward)),
      window(n),
      mic_frame(n),
      ref_frame(n),
      spectrum(n),
      mirrored(n / 2),
      sxx(n / 2),
      syy(n / 2),
      sxy(n / 2),
      size(n),
      hop(n / 2),
      avg_frames(a),
      fs(rate) {
  for (std::size_t i = 0; i < n; ++i) {
    window[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
  }
  mic_queue.reserve(n);
  ref_queue.reserve(n);
}

TransferFunction TransferFunction::sweep_layer(std::size_t period, std::size_t avg_frames, float fs,
                                               std::vector<std::size_t> harmonic_offsets) {
  TransferFunction layer(period, avg_frames, fs);
  std::fill(layer.window.begin(), layer.window.end(), 1.0f);
  layer.hop = period;
  layer.sweep = true;
  layer.harmonic_offsets = std::move(harmonic_offsets);
  layer.prepare_sweep();
  return layer;
}

void TransferFunction::take_best_plans() {
  fft = plan::best(size, plan::Direction::Forward);
  if (sweep) inverse = plan::best(size, plan::Direction::Inverse);
}

void TransferFunction::prepare_sweep() {
  inverse = plan::best(size, plan::Direction::Inverse);
  response.resize(size);
  impulse.resize(size);
  gated.reserve(size);
}

void TransferFunction::reset(std::size_t d) {
  delay = d;
  skip = d;
  mic_queue.clear();
  ref_queue.clear();
  weight_sq = 0;
  filled = 0;
  frames = 0;
  std::fill(sxx.begin(), sxx.end(), 0.0f);
  std::fill(syy.begin(), syy.end(), 0.0f);
  std::fill(sxy.begin(), sxy.end(), std::complex<float>{});
  gated.clear();
  acausal = false;
  harmonics.clear();
}

std::size_t TransferFunction::push(std::span<const float> mic, std::span<const float> ref) {
  const std::size_t dropped = std::min(skip, mic.size());
  skip -= dropped;
  mic_queue.insert(mic_queue.end(), mic.begin() + static_cast<std::ptrdiff_t>(dropped), mic.end());
  ref_queue.insert(ref_queue.end(), ref.begin(), ref.end());
  if (hop == 0 || size == 0) return 0;  // no frame can ever complete

  std::size_t counted = 0;
  std::size_t used = 0;
  while (mic_queue.size() - used >= hop && ref_queue.size() - used >= hop) {
    slide(mic_frame, mic_queue.data() + used, hop);
    slide(ref_frame, ref_queue.data() + used, hop);
    used += hop;
    const bool complete = filled + hop >= size;
    filled = std::min(filled + hop, size);
    if (complete && process_frame()) ++counted;
  }
  mic_queue.erase(mic_queue.begin(), mic_queue.begin() + static_cast<std::ptrdiff_t>(used));
  ref_queue.erase(ref_queue.begin(), ref_queue.begin() + static_cast<std::ptrdiff_t>(used));
  return counted;
}

void TransferFunction::bins(std::span<GridValue> out) const {
  const std::size_t n = std::min(out.size(), size / 2);
  const std::size_t g = std::min(gated.size(), n);
  const float m = averaged();
  const bool biased = m > 1.0f;
  const float m1 = biased ? m - 1.0f : 1.0f;  // with m <= 1 the coherence is 0, whatever this divides
  const float* __restrict xx = sxx.data();
  const float* __restrict yy = syy.data();
  const float* __restrict xy = reinterpret_cast<const float*>(sxy.data());
  float* __restrict o = reinterpret_cast<float*>(out.data());
  static_assert(sizeof(GridValue) == 3 * sizeof(float));
  // bin(k, m) with selects in place of its early returns; the arithmetic is the same.
  for (std::size_t k = 0; k < n; ++k) {
    const float x = xx[k];
    const float y = yy[k];
    const bool live = !(y <= SILENT_POWER) & !(x <= floor);
    const float inv_xy = 1.0f / (x * y);
    const float cr = xy[2 * k];
    const float ci = xy[2 * k + 1];
    const float v = (m * ((cr * cr + ci * ci) * inv_xy) - 1.0f) / m1;
    const float c = biased ? (v < 0.0f ? 0.0f : (1.0f < v ? 1.0f : v)) : 0.0f;  // std::clamp
    const float inv_x = y * inv_xy;
    o[3 * k] = live ? cr * inv_x : 0.0f;
    o[3 * k + 1] = live ? ci * inv_x : 0.0f;
    o[3 * k + 2] = live ? c : 0.0f;
  }
  for (std::size_t k = 0; k < g; ++k) out[k] = bin(k, m);  // a sweep layer's gated response
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), GridValue{});
}

bool TransferFunction::process_frame() {
  const std::size_t n = size;
  const float em = sum_of(mic_frame.data(), n, square);
  const float er = sum_of(ref_frame.data(), n, square);
  if (!std::isfinite(em + er)) return false;
  mic_rms = std::sqrt(em / static_cast<float>(n));
  ref_rms = std::sqrt(er / static_cast<float>(n));

  // Both real frames go through one complex transform, z = x + i y; the spectra
  // separate again as X[k] = (Z[k] + conj Z[n - k]) / 2 and Y[k] = (Z[k] - conj Z[n - k]) / 2i.
  for (std::size_t i = 0; i < n; ++i) spectrum[i] = {ref_frame[i] * window[i], mic_frame[i] * window[i]};
  fft->execute(spectrum);

  ++frames;
  const float lambda = 1.0f / static_cast<float>(std::min(frames, std::max<std::size_t>(avg_frames, 1)));
  weight_sq = (1.0f - lambda) * (1.0f - lambda) * weight_sq + lambda * lambda;

  // Plain float arithmetic: std::complex products carry NaN recovery the averages do not need.
  // Z[n - k] is read from a copy in ascending order, so that the loop below vectorises.
  const std::size_t half = n / 2;
  if (half > 0) mirrored[0] = spectrum[0];
  for (std::size_t k = 1; k < half; ++k) mirrored[k] = spectrum[n - k];
  const float* z = reinterpret_cast<const float*>(spectrum.data());
  const float* m = reinterpret_cast<const float*>(mirrored.data());
  float* xy = reinterpret_cast<float*>(sxy.data());
  for (std::size_t k = 0; k < half; ++k) {
    const float ar = z[2 * k], ai = z[2 * k + 1], br = m[2 * k], bi = m[2 * k + 1];
    const float xr = 0.5f * (ar + br), xi = 0.5f * (ai - bi);
    const float yr = 0.5f * (ai + bi), yi = 0.5f * (br - ar);
    sxx[k] += lambda * (xr * xr + xi * xi - sxx[k]);
    syy[k] += lambda * (yr * yr + yi * yi - syy[k]);
    xy[2 * k] += lambda * (xr * yr + xi * yi - xy[2 * k]);
    xy[2 * k + 1] += lambda * (xr * yi - xi * yr - xy[2 * k + 1]);
  }
  if (half > 0) floor = FLOOR_SHARE * sum_of(sxx.data(), half, same) / static_cast<float>(half);
  if (sweep) process_sweep();
  return true;
}

void TransferFunction::process_sweep() {
  const std::size_t n = size;
  const std::size_t half = n / 2;
  if (!inverse) prepare_sweep();  // `sweep` set by hand: plan and buffers once, here
  plan::Buffer& full = response;
  std::fill(full.begin(), full.end(), std::complex<float>{});
  for (std::size_t k = 1; k < half; ++k) {
    const bool usable = sxx[k] > floor && syy[k] > SILENT_POWER;
    const std::complex<float> h = usable ? sxy[k] / sxx[k] : std::complex<float>{};
    full[k] = h;
    full[n - k] = std::conj(h);
  }
  inverse->execute(full);
  std::vector<float>& h = impulse;
  for (std::size_t i = 0; i < n; ++i) h[i] = full[i].real() / static_cast<float>(n);

  std::size_t peak = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (std::abs(h[i]) > std::abs(h[peak])) peak = i;
  }
  const auto margin = whole_samples(fs * PRE_PEAK_S);
  if (peak >= half) {
    acausal = peak + margin < n;
    if (acausal) {
      gated.clear();
      harmonics.clear();
      return;
    }
  } else {
    acausal = false;
  }

  const auto m = static_cast<std::int64_t>(margin);
  const auto head = static_cast<std::int64_t>(whole_samples(fs * FUNDAMENTAL_S));
  const float fundamental = std::max(max_abs(h, -m, head), SILENT_LEVEL);
  harmonics.clear();
  for (std::size_t j = 0; j < harmonic_offsets.size(); ++j) {
    const auto o = static_cast<std::int64_t>(harmonic_offsets[j]);
    const float level = max_abs(h, -o - m, -o + m);
    harmonics.emplace_back(static_cast<std::uint8_t>(j + 2),
                           20.0f * std::log10(std::max(level / fundamental, DB_FLOOR)));
  }

  // Keep the causal half and the last 2 ms before time zero; the harmonic
  // products of a sweep land in the cleared region.
  for (std::size_t i = 0; i < n; ++i) {
    const bool cleared = i >= half && i + margin < n;
    full[i] = {cleared ? 0.0f : h[i], 0.0f};
  }
  fft->execute(full);
  gated.assign(full.begin(), full.end());
}

}  // namespace engine::tf
