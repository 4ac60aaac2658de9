#include "src/engine/generator/render.hpp"

#include <algorithm>
#include <cstring>

#include "audio/sample.hpp"
#include "src/logging/logging.hpp"

namespace engine::generator {
namespace {

const logging::Module log{"engine::generator"};

// Frames the generator makes at a time, before they go to the tap and the channels.
constexpr std::size_t chunk_frames = 256;

// One chunk in the stream's format, ready to be copied to the channels: the floats
// themselves, or for the formats of up to 24 bits their whole numbers, converted once for
// all channels in a vector loop of their own.
template <audio::SampleFormat F>
struct Converted {
  static constexpr bool whole = audio::sample::Narrow<F>::is;
  const float* chunk;
  std::int32_t numbers[whole ? chunk_frames : 1];

  Converted(const float* c, std::size_t n) : chunk(c) {
    if constexpr (whole) {
      using N = audio::sample::Narrow<F>;
      audio::sample::detail::limited_narrow_block(c, numbers, n, N::scale, N::lo, N::hi);
    }
  }
  // Frame f into its place, or silence.
  void write(std::byte* p, std::size_t f, bool keep) const {
    if constexpr (whole) {
      using N = audio::sample::Narrow<F>;
      const typename N::Stored v(keep ? numbers[f] + N::offset : N::offset);
      std::memcpy(p, &v, sizeof v);
    } else {
      audio::sample::write<F>(p, keep ? chunk[f] : 0.0f);
    }
  }
};

// The chunk into its channels, frame by frame, for a channel count known when compiled: the
// compiler then interleaves whole vectors instead of storing one sample at a time.
template <audio::SampleFormat F, std::size_t C>
void interleave(std::byte* out, const Converted<F>& chunk, std::size_t n, const std::uint8_t* mask) {
  constexpr std::size_t bytes = audio::sample_bytes(F);
  bool keep[C];
  for (std::size_t c = 0; c < C; ++c) keep[c] = mask[c] != 0;
  for (std::size_t f = 0; f < n; ++f)
    for (std::size_t c = 0; c < C; ++c) chunk.write(out + (f * C + c) * bytes, f, keep[c]);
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
  float chunk[chunk_frames];
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(chunk_frames, frames - done);
    s.generator.render(chunk, n);
    const std::size_t room = std::min(n, s.pending.capacity() - s.pending.size());
    s.pending.insert(s.pending.end(), chunk, chunk + room);
    if (s.tap && room < n) s.tap_dropped->fetch_add(n - room, std::memory_order_relaxed);
    const Converted<F> converted(chunk, n);
    std::byte* out = data + done * stride;
    done += n;
    if (s.channels == 1) {
      interleave<F, 1>(out, converted, n, s.channel_mask.data());
    } else if (s.channels == 2) {
      interleave<F, 2>(out, converted, n, s.channel_mask.data());
    } else {
      for (std::size_t c = 0; c < s.channels; ++c, out += bytes)
        for (std::size_t f = 0; f < n; ++f) converted.write(out + f * stride, f, s.channel_mask[c] != 0);
    }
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
