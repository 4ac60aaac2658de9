// Delay read-outs: samples at a rate read as milliseconds.
#include <gtest/gtest.h>

#include <cstdint>

#include "src/engine/wire/delay_ms.hpp"

namespace {

using engine::wire::samples_to_ms;

TEST(SamplesToMs, ReadsSamplesAtTheRateAsMillisecondsAndNoRateAsNoDelay) {
  struct Case {
    std::uint64_t samples;
    std::uint32_t rate;
    float ms;
  };
  constexpr Case CASES[] = {
      {0, 48000, 0.0f},        {48, 48000, 1.0f},        {441, 44100, 10.0f},
      {96000, 96000, 1000.0f}, {1, 48000, 1.0f / 48.0f}, {480, 0, 0.0f},  // input not open yet
  };
  for (const auto& c : CASES)
    EXPECT_FLOAT_EQ(samples_to_ms(c.samples, c.rate), c.ms) << c.samples << " @ " << c.rate;
}

}  // namespace
