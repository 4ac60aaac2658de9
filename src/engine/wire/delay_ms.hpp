#pragma once
// A delay in samples read as milliseconds, the one conversion every delay read-out shares.
#include <cstdint>

namespace engine::wire {

// Worked in double so long delays keep their digits; a rate of 0 (input not open) reads as no
// delay.
constexpr float samples_to_ms(std::uint64_t samples, std::uint32_t rate) {
  if (rate == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(samples) * 1000.0 / rate);
}

}  // namespace engine::wire
