#pragma once
// What the virtual host simulates: its devices' formats and timing, and the room
// between its output and its input.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "audio/format.hpp"

namespace audio::virt {

// The buffer sizes the devices offer, in frames.
inline constexpr std::uint32_t min_block = 16;
inline constexpr std::uint32_t max_block = 8192;

enum class FilterKind { None, Peak, LowPass, HighPass };

// One biquad of the room, with the RBJ cookbook response.
struct Filter {
  FilterKind kind = FilterKind::Peak;
  double freq = 1000.0;  // Hz
  double gain_db = 6.0;  // peak only
  double q = 1.0;
};

struct Settings {
  // Timing and devices.
  double speed = 1.0;         // device time runs this many times faster than the real clock
  std::uint32_t block = 512;  // frames per callback
  std::vector<SampleFormat> formats{SampleFormat::F32};
  std::uint32_t min_rate = 8000;
  std::uint32_t max_rate = 192000;
  std::uint16_t in_channels = 2;  // of the duplex device
  std::uint16_t out_channels = 2;
  int ref_channel = 1;           // input channel wired straight to the output; -1: no wire
  std::uint32_t latency = 1024;  // frames from output to input, besides the room
  // The room: what the microphone hears of the sum of the output channels.
  double delay_ms = 5.0;  // any fraction of a sample
  double gain_db = -6.0;
  bool invert = false;
  Filter filter;
  double reflection_ms = 0.0;    // after the direct sound; 0: none
  double reflection_db = -6.0;   // relative to the direct sound
  double noise_db = -90.0;       // RMS of uncorrelated noise on every input channel but the wire
  double drift_ppm = 0.0;        // input clock against output clock
  double dropout_every_s = 0.0;  // 0: none
  double dropout_ms = 0.0;
  double clip_db = 0.0;  // inputs clip at this level
  std::uint32_t seed = 1;
  std::string events;  // scripted changes, see script.hpp
};

// Applies key = value pairs (keys as in the settings file, lower case) to s.
std::expected<void, std::string> apply(Settings& s, const std::map<std::string, std::string>& values);

// Reads `key = value` lines ('#' starts a comment).
std::expected<std::map<std::string, std::string>, std::string> read_settings_text(std::string_view text);

// The settings file named by KORVANE_VIRTUAL_CONFIG, then every KORVANE_VIRTUAL_<KEY>
// variable on top.
std::expected<Settings, std::string> settings_from_env();

}  // namespace audio::virt
