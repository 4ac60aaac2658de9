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

// The output stream's error callback: logs, and sets `lost` when the device is gone.
audio::ErrorCallback output_error_callback(std::shared_ptr<std::atomic<bool>> lost);

}  // namespace engine::generator
