#pragma once
// What of a live view decides whether the window renders it again: the rounded keys of the
// transfer and the sound-level snapshots, so jitter below their resolution renders nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/engine/wire/meter_snapshot.hpp"
#include "src/engine/wire/snapshot.hpp"

namespace ui::main_window {

// v rounded to the nearest integer (halves away from zero), held to the i32 range; a value
// that is not a number becomes the smallest i32, so every non-number gives the same key.
std::int32_t rounded_key(double v);

struct UiKey {
  std::optional<std::uint64_t> found_delay;
  std::string status;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> arrivals;  // (ms, dB) bit patterns
  std::int32_t ir_ms = 0;
  std::uint64_t delay_samples = 0;
  std::int32_t mic_db = 0;
  std::int32_t ref_db = 0;
  std::uint32_t sample_rate = 0;
  std::int32_t quality = 0;  // tenths
  bool warning = false;
  bool running = false;
  bool accumulating = false;
  std::vector<std::pair<std::uint8_t, std::int32_t>> harmonics;
  friend bool operator==(const UiKey&, const UiKey&) = default;
};

struct MeterKey {
  std::string status;
  std::array<std::int32_t, 10> levels{};  // tenths of dB: spl Z, A, C, leq short, long, max 1 ... 5
  std::int32_t mic_db = 0;
  std::uint32_t sample_rate = 0;
  bool warning = false;
  bool running = false;
  bool clipping = false;
  std::uint32_t leq_secs = 0;
  friend bool operator==(const MeterKey&, const MeterKey&) = default;
};

UiKey ui_key(const engine::wire::Snapshot& s);
MeterKey meter_key(const engine::wire::MeterSnapshot& s);

}  // namespace ui::main_window
