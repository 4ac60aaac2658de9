#pragma once
// The record an input's producer (the real-time callback or the link capture) fills
// and one consumer (the analyzer or the meter) empties.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/error.hpp"

namespace engine::capture {

// The lists the callbacks append to (these and the generator's tap) are reserved to
// `reserved_seconds` of samples; once one holds more than `backlog_seconds`, its consumer
// counts as gone and the callback empties it, so a buffer (at most one second) always
// fits without allocating.
inline constexpr std::size_t reserved_seconds = 11;
inline constexpr std::size_t backlog_seconds = 10;

struct Shared {
  // Empty lists reserved to the two capacities, in samples.
  Shared(std::size_t mic_capacity, std::size_t reference_capacity);

  std::mutex lock;  // guards mic and reference only; the producer only tries it
  std::vector<float> mic;
  std::vector<float> reference;
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> gap{0};
  std::atomic<std::uint32_t> mic_peak{0};  // bits of a non-negative float
  std::atomic<std::uint32_t> ref_peak{0};
  std::atomic<bool> lost{false};
  std::atomic<bool> link_failed{false};
  audio::StreamErrors errors;  // what the stream error callback met, logged by the consumer
};

// Non-negative floats order like their bit patterns, so the peak is an integer maximum.
inline void raise_peak(std::atomic<std::uint32_t>& peak, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  auto seen = peak.load(std::memory_order_relaxed);
  while (seen < bits && !peak.compare_exchange_weak(seen, bits, std::memory_order_relaxed)) {}
}

// The consumer's read-and-clear.
inline float take_peak(std::atomic<std::uint32_t>& peak) {
  return std::bit_cast<float>(peak.exchange(0, std::memory_order_relaxed));
}

}  // namespace engine::capture
