#pragma once
// The path from the air to one input stream's channels: delay (whole and fractional
// samples), a reflection, a biquad, gain and polarity, noise, dropouts and clipping
// for the microphone channels; a direct wire for the reference channel.
#include <cstdint>
#include <vector>

#include "audio/virtual/air.hpp"
#include "audio/virtual/settings.hpp"

namespace audio::virt {

// Transposed direct form II biquad in double precision.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;

  static Biquad design(const Filter& f, double rate);
  double step(double x) {
    double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

class Room {
 public:
  // ref_channel: the input channel carrying the wire, or -1.
  Room(const Settings& s, std::uint32_t rate, std::uint16_t channels, int ref_channel, std::uint32_t seed);

  // One frame heard at air position `pos` (fractional frames); writes `channels` samples.
  void frame(const Air& air, double pos, float* out);

  // The air position furthest ahead that frame(pos) reads.
  static double reach(double pos) { return pos + 3.0; }

 private:
  float at(const Air& air, double pos) const;

  std::uint32_t rate_;
  std::uint16_t channels_;
  int ref_channel_;
  double delay_;       // samples
  double reflection_;  // samples after the direct sound, 0 for none
  double reflection_gain_;
  double gain_;   // with polarity
  double noise_;  // amplitude of the uniform noise
  double clip_;
  std::int64_t dropout_period_;
  std::int64_t dropout_len_;
  std::int64_t frames_ = 0;
  Biquad filter_;
  std::vector<std::uint32_t> noise_state_;
};

}  // namespace audio::virt
