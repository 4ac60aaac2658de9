#include "src/engine/tf/windowed.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "src/engine/tf/samples.hpp"

namespace engine::tf {

namespace {

constexpr float MOST_CYCLES = 34.0f;  // the longest window, in periods of the frequency

}  // namespace

std::complex<float> windowed_at(std::span<const float> x, float fs, float f, float cycles) {
  const std::size_t len = x.size();
  if (len < 4) return {};
  const std::size_t pre = whole_samples(fs * LEAD_S);
  const float periods = std::isnan(cycles) ? MOST_CYCLES : std::min(cycles, MOST_CYCLES);
  const std::size_t w = std::clamp<std::size_t>(whole_samples(fs * periods / f), 2, len / 2);
  const std::size_t flat = w / 2;

  // The phasor runs in double precision: windows reach tens of thousands of samples.
  const double omega = 2.0 * std::numbers::pi * static_cast<double>(f) / static_cast<double>(fs);
  const std::complex<double> step = std::polar(1.0, -omega);
  std::complex<double> phasor = std::polar(1.0, omega * static_cast<double>(pre));
  std::complex<double> sum{};
  const auto start = static_cast<std::int64_t>(pre);
  const auto length = static_cast<std::int64_t>(len);
  for (std::int64_t j = -start; j < static_cast<std::int64_t>(w); ++j) {
    double weight = 1.0;
    if (j >= static_cast<std::int64_t>(flat)) {
      weight =
          0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(j - static_cast<std::int64_t>(flat)) /
                               static_cast<double>(w - flat));
    }
    const float sample = x[static_cast<std::size_t>(((j % length) + length) % length)];
    sum += weight * static_cast<double>(sample) * phasor;
    phasor *= step;
  }
  return {static_cast<float>(sum.real()), static_cast<float>(sum.imag())};
}

}  // namespace engine::tf
