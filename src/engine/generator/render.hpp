#pragma once
// The output stream's real-time render callback: the generator on the chosen
// channels, converted to the stream's format, with a copy for the reference tap.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/host.hpp"
#include "src/engine/generator/generator.hpp"
#include "src/engine/generator/tap.hpp"

namespace engine::generator {

struct RenderState {
  std::vector<float> pending;              // reserved to one second with a tap; never grows
  std::vector<std::uint8_t> channel_mask;  // one per device channel: play here
  Generator generator;
  std::shared_ptr<SharedParams> params;
  std::shared_ptr<std::atomic<std::uint64_t>> tap_dropped;
  std::size_t channels = 0;
  std::shared_ptr<Tap> tap;  // none without the internal reference
  std::size_t tap_cap = 0;
};

// The render callback for a PCM format; none for the DSD formats.
std::optional<audio::OutputCallback> render_callback(audio::SampleFormat format, RenderState state);

// The output stream's error callback: sets `lost` when the stream has failed and records
// the error's kind; it runs on the layer's threads, so it never logs.
audio::ErrorCallback output_error_callback(std::shared_ptr<std::atomic<bool>> lost,
                                           std::shared_ptr<audio::StreamErrors> errors);

// The analyzer's side, once per pass: logs each kind recorded since the last pass as
// "output stream error".
void report_stream_errors(audio::StreamErrors& errors);

}  // namespace engine::generator
