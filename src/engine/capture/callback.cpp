#include "src/engine/capture/callback.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/sample.hpp"
#include "src/engine/capture/peak.hpp"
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

// One channel of an interleaved buffer of `channels` channels. C is the channel count when
// known at compile time (0 otherwise): a fixed stride lets the compiler take whole vectors
// apart instead of loading one sample at a time.
template <audio::SampleFormat F, std::size_t C>
void channel_of(float* out, const std::byte* data, std::size_t frames, std::size_t channels,
                std::size_t channel) {
  constexpr std::size_t bytes = audio::sample_bytes(F);
  const std::size_t stride = (C != 0 ? C : channels) * bytes;
  const std::byte* in = data + channel * bytes;
  for (std::size_t f = 0; f < frames; ++f) out[f] = audio::sample::read<F>(in + f * stride);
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
  float* mic = grow(sh.mic, frames);
  float* ref = s.ref_channel ? grow(sh.reference, frames) : nullptr;
  const auto take = [&](float* out, std::size_t channel) {
    if (s.channels == 1) {
      channel_of<F, 1>(out, data, frames, 1, channel);
    } else if (s.channels == 2) {
      channel_of<F, 2>(out, data, frames, 2, channel);
    } else {
      channel_of<F, 0>(out, data, frames, s.channels, channel);
    }
  };
  take(mic, s.mic_channel);
  if (ref) take(ref, *s.ref_channel);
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
