#include "src/engine/capture/callback.hpp"

#include <cmath>

#include "audio/sample.hpp"
#include "src/logging/logging.hpp"

namespace engine::capture {
namespace {

const logging::Module log{"engine::capture"};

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
  float mic_peak = 0, ref_peak = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::byte* frame = data + f * s.channels * bytes;
    const float m = audio::sample::read<F>(frame + s.mic_channel * bytes);
    sh.mic.push_back(m);
    mic_peak = std::fmax(mic_peak, std::fabs(m));
    if (s.ref_channel) {
      const float r = audio::sample::read<F>(frame + *s.ref_channel * bytes);
      sh.reference.push_back(r);
      ref_peak = std::fmax(ref_peak, std::fabs(r));
    }
  }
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
    shared->errors.record(e.kind);
  };
}

void report_stream_errors(Shared& shared) {
  for (auto kind : shared.errors.take()) log.warn("input stream error", {{"err", audio::kind_text(kind)}});
}

}  // namespace engine::capture
