#include "src/engine/generator/render.hpp"

#include <algorithm>
#include <iterator>

#include "audio/sample.hpp"
#include "src/logging/logging.hpp"

namespace engine::generator {
namespace {

const logging::Module log{"engine::generator"};

// The chunk into its channels, frame by frame, for a channel count known when compiled: the
// compiler then interleaves whole vectors instead of storing one sample at a time.
template <audio::SampleFormat F, std::size_t C>
void interleave(std::byte* out, const float* chunk, std::size_t n, const std::uint8_t* mask) {
  constexpr std::size_t bytes = audio::sample_bytes(F);
  bool keep[C];
  for (std::size_t c = 0; c < C; ++c) keep[c] = mask[c] != 0;
  for (std::size_t f = 0; f < n; ++f)
    for (std::size_t c = 0; c < C; ++c)
      audio::sample::write<F>(out + (f * C + c) * bytes, keep[c] ? chunk[f] : 0.0f);
}

// Fills one buffer; never waits. The generator makes a chunk of samples at a time, which
// then goes to the tap and to the channels.
template <audio::SampleFormat F>
void render(RenderState& s, std::byte* data, std::size_t samples) {
  const std::size_t frames = samples / s.channels;
  {
    std::unique_lock lock(s.params->lock, std::try_to_lock);
    if (lock.owns_lock()) s.generator.take(s.params->params);
  }
  constexpr std::size_t bytes = audio::sample_bytes(F);
  const std::size_t stride = s.channels * bytes;
  float chunk[256];
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(std::size(chunk), frames - done);
    s.generator.render(chunk, n);
    const std::size_t room = std::min(n, s.pending.capacity() - s.pending.size());
    s.pending.insert(s.pending.end(), chunk, chunk + room);
    if (s.tap && room < n) s.tap_dropped->fetch_add(n - room, std::memory_order_relaxed);
    std::byte* out = data + done * stride;
    if (s.channels == 1 || s.channels == 2) {
      if (s.channels == 1)
        interleave<F, 1>(out, chunk, n, s.channel_mask.data());
      else
        interleave<F, 2>(out, chunk, n, s.channel_mask.data());
      done += n;
      continue;
    }
    for (std::size_t c = 0; c < s.channels; ++c, out += bytes) {
      if (s.channel_mask[c])
        for (std::size_t f = 0; f < n; ++f) audio::sample::write<F>(out + f * stride, chunk[f]);
      else
        for (std::size_t f = 0; f < n; ++f) audio::sample::write<F>(out + f * stride, 0.0f);
    }
    done += n;
  }
  if (s.tap) flush_tap(*s.tap, s.pending, s.tap_cap, *s.tap_dropped);
}

}  // namespace

std::optional<audio::OutputCallback> render_callback(audio::SampleFormat format, RenderState state) {
  std::optional<audio::OutputCallback> cb;
  audio::sample::dispatch(format, [&]<audio::SampleFormat F>() {
    // The callback owns its state; std::function needs it copyable, so it lives behind a pointer.
    cb = [s = std::make_shared<RenderState>(std::move(state))](std::byte* data, std::size_t samples) {
      render<F>(*s, data, samples);
    };
  });
  return cb;
}

audio::ErrorCallback output_error_callback(std::shared_ptr<std::atomic<bool>> lost,
                                           std::shared_ptr<audio::StreamErrors> errors) {
  return [lost = std::move(lost), errors = std::move(errors)](const audio::Error& e) {
    if (!audio::is_survivable(e.kind)) lost->store(true, std::memory_order_relaxed);
    errors->record(e);
  };
}

void report_stream_errors(audio::StreamErrors& errors) {
  for (const auto& e : errors.take()) log.warn("output stream error", {{"err", e.text()}});
}

}  // namespace engine::generator
