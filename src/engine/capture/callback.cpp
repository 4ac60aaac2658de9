#include "src/engine/capture/callback.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "audio/sample.hpp"
#include "src/logging/logging.hpp"

namespace engine::capture {
namespace {

const logging::Module log{"engine::capture"};

// Room for `frames` more samples at the end of a list that has it reserved, so growing
// it never allocates.
float* grow(std::vector<float>& list, std::size_t frames) {
  const std::size_t at = list.size();
  list.resize(at + frames);
  return list.data() + at;
}

// The largest magnitude of samples that are never NaN (conversion makes them finite).
// Non-negative floats order like their bits, so this is an integer maximum, which the
// compiler vectorises.
float peak_of(const float* x, std::size_t n) {
  auto magnitude = [&](std::size_t i) {
    return std::int32_t(std::bit_cast<std::uint32_t>(x[i]) & 0x7fffffffu);
  };
  // Eight running maxima, so that the vectorised loop has two independent chains.
  std::int32_t lanes[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (std::size_t j = 0; j < 8; ++j) lanes[j] = std::max(lanes[j], magnitude(i + j));
  std::int32_t peak = 0;
  for (; i < n; ++i) peak = std::max(peak, magnitude(i));
  for (auto lane : lanes) peak = std::max(peak, lane);
  return std::bit_cast<float>(peak);
}

// Never waits: a busy lock costs the buffer, counted in `dropped`.
template <audio::SampleFormat F>
void deliver(const InputState& s, const std::byte* data, std::size_t samples) {
  Shared& sh = *s.shared;
  const std::size_t frames = samples / s.channels;
  std::unique_lock lock(sh.lock, std::try_to_lock);
  if (!lock.owns_lock()) {
    sh.dropped.fetch_add(frames, std::memory_order_relaxed);
    return;
  }
  if (sh.mic.size() > s.cap) {
    sh.dropped.fetch_add(sh.mic.size(), std::memory_order_relaxed);
    sh.mic.clear();
    sh.reference.clear();
  }
  constexpr std::size_t bytes = audio::sample_bytes(F);
  const std::size_t stride = s.channels * bytes;
  const std::byte* m = data + s.mic_channel * bytes;
  float* mic = grow(sh.mic, frames);
  float* ref = nullptr;
  if (s.ref_channel) {
    // Both channels in one pass over the buffer.
    const std::byte* r = data + *s.ref_channel * bytes;
    ref = grow(sh.reference, frames);
    for (std::size_t f = 0; f < frames; ++f) {
      mic[f] = audio::sample::read<F>(m + f * stride);
      ref[f] = audio::sample::read<F>(r + f * stride);
    }
  } else {
    for (std::size_t f = 0; f < frames; ++f) mic[f] = audio::sample::read<F>(m + f * stride);
  }
  const float mic_peak = peak_of(mic, frames), ref_peak = ref ? peak_of(ref, frames) : 0.0f;
  lock.unlock();
  raise_peak(sh.mic_peak, mic_peak);
  raise_peak(sh.ref_peak, ref_peak);
}

}  // namespace

std::optional<audio::InputCallback> input_callback(audio::SampleFormat format, InputState state) {
  std::optional<audio::InputCallback> cb;
  audio::sample::dispatch(format, [&]<audio::SampleFormat F>() {
    cb = [s = std::move(state)](const std::byte* data, std::size_t samples) { deliver<F>(s, data, samples); };
  });
  return cb;
}

audio::ErrorCallback input_error_callback(std::shared_ptr<Shared> shared) {
  return [shared = std::move(shared)](const audio::Error& e) {
    if (!audio::is_survivable(e.kind)) shared->lost.store(true, std::memory_order_relaxed);
    shared->errors.record(e);
  };
}

void report_stream_errors(Shared& shared) {
  for (const auto& e : shared.errors.take()) log.warn("input stream error", {{"err", e.text()}});
}

}  // namespace engine::capture
