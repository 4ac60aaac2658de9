#include "src/engine/generator/render.hpp"

#include "audio/sample.hpp"
#include "src/logging/logging.hpp"

namespace engine::generator {
namespace {

const logging::Module log{"engine::generator"};

// Fills one buffer; never waits.
template <audio::SampleFormat F>
void render(RenderState& s, std::byte* data, std::size_t samples) {
  const std::size_t frames = samples / s.channels;
  {
    std::unique_lock lock(s.params->lock, std::try_to_lock);
    if (lock.owns_lock()) s.generator.take(s.params->params);
  }
  constexpr std::size_t bytes = audio::sample_bytes(F);
  std::byte* out = data;
  for (std::size_t f = 0; f < frames; ++f) {
    const float v = s.generator.next();
    if (s.pending.size() < s.pending.capacity())
      s.pending.push_back(v);
    else if (s.tap)
      s.tap_dropped->fetch_add(1, std::memory_order_relaxed);
    for (std::size_t c = 0; c < s.channels; ++c, out += bytes)
      audio::sample::write<F>(out, s.channel_mask[c] ? v : 0.0f);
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
    errors->record(e.kind);
  };
}

void report_stream_errors(audio::StreamErrors& errors) {
  for (auto kind : errors.take()) log.warn("output stream error", {{"err", audio::kind_text(kind)}});
}

}  // namespace engine::generator
