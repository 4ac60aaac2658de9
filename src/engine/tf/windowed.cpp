#include "src/engine/tf/windowed.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "src/engine/tf/samples.hpp"

namespace engine::tf {

namespace {

constexpr float MOST_CYCLES = 34.0f;   // the longest window, in periods of the frequency
constexpr std::size_t BLOCK = 64;  // samples per block of the phasor sum

// Two doubles side by side: the block's dot products run two samples per instruction
// on every x86-64 (the compiler keeps a floating-point sum in order otherwise).
using Pair = double __attribute__((vector_size(16)));

Pair pair_at(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Sum of x[i] e^(-i (theta + omega i)) for i in [0, n), in double precision (windows reach
// tens of thousands of samples). The phasors of one block come from a table built once,
// so each block is two dot products; one rotation per block moves it along.
std::complex<double> phasor_sum(const float* x, std::size_t n, double omega, double theta) {
  if (n == 0) return {};
  const std::size_t b = std::min(n, BLOCK);
  // e^(-i omega k) for k < b, doubling the filled part each round with a rotation
  // squared from the one before (BLOCK is a power of two, so the last square is the jump).
  alignas(16) double tr[BLOCK];
  alignas(16) double ti[BLOCK];
  tr[0] = 1.0;
  ti[0] = 0.0;
  std::complex<double> rotation = std::polar(1.0, -omega);
  for (std::size_t m = 1; m < BLOCK; m *= 2) {
    const double cr = rotation.real(), ci = rotation.imag();
    for (std::size_t k = 0; k < m; ++k) {
      tr[k + m] = tr[k] * cr - ti[k] * ci;
      ti[k + m] = tr[k] * ci + ti[k] * cr;
    }
    rotation *= rotation;
  }
  const std::complex<double> jump = rotation;
  std::complex<double> at = std::polar(1.0, -theta);
  std::complex<double> sum{};
  for (std::size_t i = 0; i < n; i += b) {
    const std::size_t m = std::min(b, n - i);
    const float* v = x + i;
    Pair r0{}, r1{}, i0{}, i1{};
    std::size_t k = 0;
    for (; k + 4 <= m; k += 4) {
      const Pair v0 = {v[k], v[k + 1]};
      const Pair v1 = {v[k + 2], v[k + 3]};
      r0 += v0 * pair_at(tr + k);
      i0 += v0 * pair_at(ti + k);
      r1 += v1 * pair_at(tr + k + 2);
      i1 += v1 * pair_at(ti + k + 2);
    }
    const Pair r = r0 + r1, im = i0 + i1;
    double sr = r[0] + r[1], si = im[0] + im[1];
    for (; k < m; ++k) {
      sr += v[k] * tr[k];
      si += v[k] * ti[k];
    }
    sum += at * std::complex<double>(sr, si);
    at *= jump;
  }
  return sum;
}

}  // namespace

std::complex<float> windowed_at(std::span<const float> x, float fs, float f, float cycles) {
  const std::size_t len = x.size();
  if (len < 4) return {};
  const std::size_t pre = whole_samples(fs * LEAD_S);
  const float periods = std::isnan(cycles) ? MOST_CYCLES : std::min(cycles, MOST_CYCLES);
  const std::size_t w = std::clamp<std::size_t>(whole_samples(fs * periods / f), 2, len / 2);
  const std::size_t flat = w / 2;
  const double omega = 2.0 * std::numbers::pi * static_cast<double>(f) / static_cast<double>(fs);

  // The lead, before time zero, wraps to the end of the response (more than once
  // when the response is shorter than the lead).
  std::complex<double> sum{};
  auto j = -static_cast<std::int64_t>(pre);
  while (j < 0) {
    const auto length = static_cast<std::int64_t>(len);
    const auto at = static_cast<std::size_t>(((j % length) + length) % length);
    const std::size_t n = std::min(len - at, static_cast<std::size_t>(-j));
    sum += phasor_sum(x.data() + at, n, omega, omega * static_cast<double>(j));
    j += static_cast<std::int64_t>(n);
  }
  // The flat half; w is at most len / 2, so the window never wraps past the end.
  sum += phasor_sum(x.data(), flat, omega, 0.0);

  // The falling half: 0.5 + 0.5 cos(a k) with k = j - flat and a = pi / (w - flat) is a
  // sum of three plain phasors, 0.5 + 0.25 e^(i a k) + 0.25 e^(-i a k).
  // Each starts at the phase of time `flat`.
  const std::size_t n = w - flat;
  const double a = std::numbers::pi / static_cast<double>(n);
  const double theta = omega * static_cast<double>(flat);
  const float* tail = x.data() + flat;
  sum += 0.5 * phasor_sum(tail, n, omega, theta) +
         0.25 * (phasor_sum(tail, n, omega - a, theta) + phasor_sum(tail, n, omega + a, theta));
  return {static_cast<float>(sum.real()), static_cast<float>(sum.imag())};
}

}  // namespace engine::tf
