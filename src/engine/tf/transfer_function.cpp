#include "engine/tf/transfer_function.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/tf/samples.hpp"

namespace engine::tf {

namespace {

constexpr float MIC_SILENT = 1e-12f;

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
    : fft(plan::get(n, plan::Direction::Forward)),
      window(n),
      mic_frame(n),
      ref_frame(n),
      ref_spectrum(n),
      mic_spectrum(n),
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

bool TransferFunction::process_frame() {
  const std::size_t n = size;
  float em = 0;
  float er = 0;
  for (std::size_t i = 0; i < n; ++i) {
    em += mic_frame[i] * mic_frame[i];
    er += ref_frame[i] * ref_frame[i];
  }
  if (!std::isfinite(em + er)) return false;
  mic_rms = std::sqrt(em / static_cast<float>(n));
  ref_rms = std::sqrt(er / static_cast<float>(n));

  for (std::size_t i = 0; i < n; ++i) {
    ref_spectrum[i] = {ref_frame[i] * window[i], 0.0f};
    mic_spectrum[i] = {mic_frame[i] * window[i], 0.0f};
  }
  fft->execute(ref_spectrum);
  fft->execute(mic_spectrum);

  ++frames;
  const float lambda = 1.0f / static_cast<float>(std::min(frames, std::max<std::size_t>(avg_frames, 1)));
  weight_sq = (1.0f - lambda) * (1.0f - lambda) * weight_sq + lambda * lambda;

  const std::size_t half = n / 2;
  float total = 0;
  for (std::size_t k = 0; k < half; ++k) {
    const std::complex<float> x = ref_spectrum[k];
    const std::complex<float> y = mic_spectrum[k];
    sxx[k] += lambda * (std::norm(x) - sxx[k]);
    syy[k] += lambda * (std::norm(y) - syy[k]);
    sxy[k] += lambda * (std::conj(x) * y - sxy[k]);
    total += sxx[k];
  }
  if (half > 0) floor = 1e-4f * total / static_cast<float>(half);
  if (sweep) process_sweep();
  return true;
}

void TransferFunction::process_sweep() {
  const std::size_t n = size;
  const std::size_t half = n / 2;
  plan::Buffer spectrum(n);
  for (std::size_t k = 1; k < half; ++k) {
    const bool usable = sxx[k] > floor && syy[k] > MIC_SILENT;
    const std::complex<float> h = usable ? sxy[k] / sxx[k] : std::complex<float>{};
    spectrum[k] = h;
    spectrum[n - k] = std::conj(h);
  }
  plan::get(n, plan::Direction::Inverse)->execute(spectrum);
  std::vector<float> h(n);
  for (std::size_t i = 0; i < n; ++i) h[i] = spectrum[i].real() / static_cast<float>(n);

  std::size_t peak = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (std::abs(h[i]) > std::abs(h[peak])) peak = i;
  }
  const auto margin = whole_samples(fs * 0.002f);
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
  const auto head = static_cast<std::int64_t>(whole_samples(fs * 0.04f));
  const float fundamental = std::max(max_abs(h, -m, head), 1e-12f);
  harmonics.clear();
  for (std::size_t j = 0; j < harmonic_offsets.size(); ++j) {
    const auto o = static_cast<std::int64_t>(harmonic_offsets[j]);
    const float level = max_abs(h, -o - m, -o + m);
    harmonics.emplace_back(static_cast<std::uint8_t>(j + 2),
                           20.0f * std::log10(std::max(level / fundamental, 1e-9f)));
  }

  // Keep the causal half and the last 2 ms before time zero; the harmonic
  // products of a sweep land in the cleared region.
  for (std::size_t i = 0; i < n; ++i) {
    const bool cleared = i >= half && i + margin < n;
    spectrum[i] = {cleared ? 0.0f : h[i], 0.0f};
  }
  plan::get(n, plan::Direction::Forward)->execute(spectrum);
  gated.assign(spectrum.begin(), spectrum.end());
}

GridValue TransferFunction::bin(std::size_t k) const {
  if (k >= size / 2) return {};
  if (syy[k] <= MIC_SILENT || sxx[k] <= floor) return {};
  const float m = weight_sq > 0 ? 1.0f / weight_sq : 1.0f;
  float c = 0;
  if (m > 1.0f) {
    c = (m * std::norm(sxy[k]) / (sxx[k] * syy[k]) - 1.0f) / (m - 1.0f);
    c = std::clamp(c, 0.0f, 1.0f);
  }
  const std::complex<float> h = k < gated.size() ? gated[k] : sxy[k] / sxx[k];
  return {h, c};
}

}  // namespace engine::tf
