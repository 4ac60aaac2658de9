#pragma once
// The one stream-configuration choice for local devices: which supported range and
// which rate to run it at for a wanted rate.
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/config.hpp"

namespace audio_watcher::config {

// A supported range fixed at one rate.
struct Picked {
  audio::ConfigRange range;
  std::uint32_t rate = 0;
  bool operator==(const Picked&) const = default;
};

// Higher is better; the DSD formats rank 0.
int format_rank(audio::SampleFormat f);

// A rate within [min, max] for the wanted one: itself, else its nearest whole
// divisor or multiple in range (44.1 kHz and up preferred), else clamped.
std::uint32_t best_rate_in_range(std::uint32_t wanted, std::uint32_t min, std::uint32_t max);

// None for an empty list.
std::optional<Picked> pick_config(const std::vector<audio::ConfigRange>& ranges, std::uint32_t wanted);

}  // namespace audio_watcher::config
