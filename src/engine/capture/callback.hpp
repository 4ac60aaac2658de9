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

// The stream error callback: sets `lost` when the stream has failed and records the
// error's kind; it runs on the layer's threads, so it never logs.
audio::ErrorCallback input_error_callback(std::shared_ptr<Shared> shared);

// The consumer's side, once per pass: logs each kind the error callback recorded since
// the last pass as "input stream error".
void report_stream_errors(Shared& shared);

}  // namespace engine::capture
