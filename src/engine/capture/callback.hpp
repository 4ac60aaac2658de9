#pragma once
// The input stream's real-time callbacks: copy the microphone and reference
// channels into the shared record, and mark it lost when the stream fails.
#include <cstddef>
#include <memory>
#include <optional>

#include "audio/host.hpp"
#include "src/engine/capture/shared.hpp"

namespace engine::capture {

struct InputState {
  std::shared_ptr<Shared> shared;
  std::size_t channels = 0;  // of the device, per frame
  std::size_t mic_channel = 0;
  std::optional<std::size_t> ref_channel;
  std::size_t cap = 0;  // samples of backlog after which the consumer counts as gone
};

// The data callback for a PCM format; none for the DSD formats.
std::optional<audio::InputCallback> input_callback(audio::SampleFormat format, InputState state);

// Whether a stream error means the device is gone (the other kinds are passing trouble).
bool error_sets_lost(audio::ErrorKind kind);

// The stream error callback: logs the error and sets `lost` when it is fatal.
audio::ErrorCallback input_error_callback(std::shared_ptr<Shared> shared);

}  // namespace engine::capture
