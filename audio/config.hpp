#pragma once
// Stream configurations: what a device offers and what a stream is built with.
#include <cstdint>

#include "audio/format.hpp"

namespace audio {

enum class Direction { Input, Output };

struct BufferRange {
  std::uint32_t min = 0;  // frames
  std::uint32_t max = 0;
  bool operator==(const BufferRange&) const = default;
};

// One supported range of a device for one direction.
struct ConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  BufferRange buffer;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const ConfigRange&) const = default;
};

// What a stream runs with. buffer_frames 0 asks for the device's default buffer.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  SampleFormat format = SampleFormat::F32;
  std::uint32_t buffer_frames = 0;
  bool operator==(const StreamConfig&) const = default;
};

}  // namespace audio
