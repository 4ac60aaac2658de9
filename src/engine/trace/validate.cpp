#include <fmt/format.h>

#include "src/engine/tf/grid.hpp"
#include "src/engine/tf/merge.hpp"
#include "src/engine/tf/samples.hpp"
#include "src/engine/trace/trace.hpp"

namespace engine::trace {

namespace {

constexpr std::uint64_t SMALLEST_FFT = 256;
constexpr std::uint64_t LARGEST_FFT = 8'388'608;
constexpr std::uint32_t HIGHEST_RATE = 1'000'000;

// An FFT size that holds the millisecond kept before time zero.
bool fft_size_ok(std::uint64_t n, std::uint32_t fs) {
  return n >= SMALLEST_FFT && n <= LARGEST_FFT && n / 2 > fs / 1000;
}

// A layer holds what the analysis keeps of its impulse response: the millisecond before time
// zero and the first half of the response. Its size is thus tied to the samples present, so
// the work that follows it (unfolding n samples, transforms of size n) is that of the file.
std::uint64_t kept_samples(std::uint64_t n, std::uint32_t fs) {
  return tf::whole_samples(static_cast<float>(fs) * tf::LEAD_S) + n / 2;
}

std::unexpected<std::string> refuse(const Trace& t, const std::string& detail) {
  return std::unexpected(fmt::format("trace \"{}\": {}", t.name, detail));
}

}  // namespace

std::expected<void, std::string> Trace::validate() const {
  if (fs < 1 || fs > HIGHEST_RATE) return refuse(*this, fmt::format("sample rate {}", fs));
  if (n != 0 && !fft_size_ok(n, fs)) return refuse(*this, fmt::format("FFT size {}", n));
  const std::uint64_t count = n == 0 ? tf::GRID_POINTS : n / 2;
  if (h.size() != count || confidence.size() != count)
    return refuse(
        *this, fmt::format("{} values and {} confidences, expected {}", h.size(), confidence.size(), count));
  for (const auto& layer : layers)
    if (!fft_size_ok(layer.n, fs) || layer.ir.size() != kept_samples(layer.n, fs))
      return refuse(*this, fmt::format("layer of {} with {} samples", layer.n, layer.ir.size()));
  if (layers.size() > tf::MOST_LAYERS)
    return refuse(*this, fmt::format("{} layers, expected at most {}", layers.size(), tf::MOST_LAYERS));
  return {};
}

std::expected<void, std::string> Trace::validate_received() const {
  if (auto ok = validate(); !ok) return ok;
  if (n != 0) return refuse(*this, fmt::format("FFT size {}", n));
  return {};
}

}  // namespace engine::trace
